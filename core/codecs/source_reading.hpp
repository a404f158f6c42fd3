#pragma once
// How the decoders read their file: in pieces, from a ByteSource (the file on disk, or
// bytes already held), never the whole file at once. One source may be read by several
// readers on several threads (the strips of a PNG read again), so every read holds a
// lock: a file source reads at a position of its own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <variant>
#include <vector>

#include "core/codecs/raster.hpp"
#include "core/io/byte_source.hpp"

namespace korvane {

class SharedSource {
public:
    explicit SharedSource(ByteSource& source) : source_(source), size_(source.size()) {}

    std::uint64_t size() const { return size_; }

    // Copies the out.size() bytes at `offset` into `out`; false where they do not all lie
    // within the file or the source could not read them (it keeps the reason).
    bool read(std::uint64_t offset, std::span<std::uint8_t> out);

private:
    ByteSource& source_;
    std::uint64_t size_;
    std::mutex mutex_;
};

// A file read front to back through a buffer of its own (64 KiB), for a library that asks
// for a few bytes at a time (libpng's chunk frames, giflib's blocks).
class SequentialReader {
public:
    explicit SequentialReader(SharedSource& source, std::uint64_t from = 0) : source_(&source), at_(from) {}

    // The next out.size() bytes; false where the file ends before them or cannot be read.
    bool read(std::span<std::uint8_t> out);
    // Steps over `count` bytes; false where the file ends before.
    bool skip(std::uint64_t count);
    // Where the next byte read comes from.
    std::uint64_t position() const { return at_; }

private:
    SharedSource* source_;
    std::uint64_t at_;                // of the next byte handed out
    std::uint64_t buffer_from_ = 0;   // the file's offset of buffer_[0]
    std::vector<std::uint8_t> buffer_;
};

// The rows of a decoder that reads a source this object owns (bytes held in memory, say),
// with every call handed on: the source outlives the rows.
class RowsWithSource final : public RowSource {
public:
    RowsWithSource(std::unique_ptr<ByteSource> source, std::unique_ptr<RowSource> rows)
        : source_(std::move(source)), rows_(std::move(rows)) {}
    std::uint32_t width() const override { return rows_->width(); }
    std::uint32_t height() const override { return rows_->height(); }
    PixelLayout layout() const override { return rows_->layout(); }
    std::optional<ConversionFailure> read(std::uint8_t* out, std::uint32_t count) override {
        return rows_->read(out, count);
    }
    std::optional<ConversionFailure> restart() override { return rows_->restart(); }
    bool keep_strip_starts(std::uint32_t strip_rows) override { return rows_->keep_strip_starts(strip_rows); }
    std::unique_ptr<RowSource> strip(std::uint32_t first_row, std::uint32_t count) override {
        return rows_->strip(first_row, count);
    }

private:
    std::unique_ptr<ByteSource> source_;  // first, so that it goes last
    std::unique_ptr<RowSource> rows_;
};

// The rows `decode` makes of `source`, which they then own.
template <class Decode>
std::variant<std::unique_ptr<RowSource>, ConversionFailure> with_source(std::unique_ptr<ByteSource> source,
                                                                        const Decode& decode) {
    auto made = decode(*source);
    if (auto* rows = std::get_if<std::unique_ptr<RowSource>>(&made)) {
        return std::unique_ptr<RowSource>(std::make_unique<RowsWithSource>(std::move(source), std::move(*rows)));
    }
    return made;
}

}  // namespace korvane
