#pragma once
// A file's bytes read where they are needed rather than all at once: what the analysis of
// a file on disk reads, so that a 100-megapixel picture costs its headers, not its size.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace korvane {

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // The number of bytes in the file.
    virtual std::uint64_t size() const = 0;

    // The `length` bytes at `offset`, which the caller keeps within size(); nullopt when
    // they cannot be read (the source keeps the reason for its owner).
    virtual std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::size_t length) = 0;

    // The same into the caller's `into` (into.size() bytes at `offset`), so that a file
    // read piece by piece through one buffer costs that buffer; false when they cannot be
    // read.
    virtual bool read_into(std::uint64_t offset, std::span<std::uint8_t> into) {
        const auto piece = read(offset, into.size());
        if (!piece) return false;
        std::copy(piece->begin(), piece->end(), into.begin());
        return true;
    }

    // The `length` bytes at `offset` where the source holds them in memory, so that they
    // can be handed on without a copy; nullopt where it reads them from elsewhere.
    virtual std::optional<std::span<const std::uint8_t>> held(std::uint64_t offset, std::uint64_t length) const {
        (void)offset, (void)length;
        return std::nullopt;
    }

    // Whether every piece read so far was the source's as it was at its start, and it is
    // still so; its owner asks it why not.
    virtual bool unchanged() { return true; }

    // Another reader of the same bytes, with a position and a reason of its own, for a
    // second thread; nullptr where there can be none (the file is no longer this one).
    virtual std::unique_ptr<ByteSource> another_reader() const { return nullptr; }
};

// Bytes already in memory, as a source.
class SpanSource final : public ByteSource {
public:
    explicit SpanSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t size() const override { return bytes_.size(); }

    std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::size_t length) override {
        if (offset > bytes_.size() || length > bytes_.size() - offset) return std::nullopt;
        const auto piece = bytes_.subspan(static_cast<std::size_t>(offset), length);
        return std::vector<std::uint8_t>(piece.begin(), piece.end());
    }

    bool read_into(std::uint64_t offset, std::span<std::uint8_t> into) override {
        if (offset > bytes_.size() || into.size() > bytes_.size() - offset) return false;
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
        return true;
    }

    std::optional<std::span<const std::uint8_t>> held(std::uint64_t offset, std::uint64_t length) const override {
        if (offset > bytes_.size() || length > bytes_.size() - offset) return std::nullopt;
        return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }

    std::unique_ptr<ByteSource> another_reader() const override { return std::make_unique<SpanSource>(bytes_); }

private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace korvane
