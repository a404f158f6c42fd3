#pragma once
// A file as pieces laid end to end (the retag's output: new headers between unchanged
// spans of the source), read at any offset without joining them. A piece is bytes in
// memory or a span of a file on disk, read from it only where asked, so that a TIFF's
// directories are read where they lie among gigabytes of image data that are never
// read. The format walkers step over it, so that a file in pieces is walked by the same
// code as one in one buffer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/io/atomic_write.hpp"
#include "core/io/byte_source.hpp"

namespace korvane {

class FilePieces {
public:
    // The file in one buffer.
    explicit FilePieces(std::span<const std::uint8_t> whole) : one_(whole), size_(whole.size()) {}
    // The file that `pieces` make one after the other; they must outlive this.
    explicit FilePieces(std::span<const std::span<const std::uint8_t>> pieces);
    // The file `source` reads, each read of this one a read of it; `source` must outlive
    // this. A read it fails is a read of this that fails (the source keeps why).
    explicit FilePieces(ByteSource& source);
    // The file `parts` make one after the other: their bytes in memory, and their spans
    // of `source` read from it where asked. Both must outlive this.
    FilePieces(std::span<const FilePart> parts, ByteSource& source);

    std::uint64_t size() const { return size_; }

    // The byte at `offset`, which the caller keeps below size(); 0 where it cannot be
    // read from its source.
    std::uint8_t at(std::uint64_t offset) const;

    // Copies the out.size() bytes at `offset` into `out`; false when they do not all lie
    // within the file or cannot be read from its source.
    bool read(std::uint64_t offset, std::span<std::uint8_t> out) const;

    // Calls `take` with the bytes of [from, to) (kept within size() by the caller), one
    // span a piece they touch (a span of a source's piece read through a buffer of its
    // own, a part at a time); false where a source could not be read, `take` having had
    // what came before.
    template <class Take>
    bool each(std::uint64_t from, std::uint64_t to, Take&& take) const {
        if (pieces_.empty()) {
            if (from < to) take(one_.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
            return true;
        }
        for (std::size_t i = piece_holding(from); from < to && i < pieces_.size(); ++i) {
            const Piece& piece = pieces_[i];
            const std::uint64_t end = piece.start + piece.size;
            if (end <= from) continue;  // an empty piece
            const std::uint64_t until = end < to ? end : to;
            if (piece.bytes != nullptr) {
                take(std::span<const std::uint8_t>(piece.bytes + (from - piece.start),
                                                   static_cast<std::size_t>(until - from)));
            } else {
                std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(until - from, read_buffer)));
                for (std::uint64_t at = from; at < until;) {
                    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(until - at, buffer.size()));
                    const std::span<std::uint8_t> part(buffer.data(), n);
                    if (!source_->read_into(piece.source_at + (at - piece.start), part)) return false;
                    take(std::span<const std::uint8_t>(part));
                    at += n;
                }
            }
            from = until;
        }
        return true;
    }

private:
    // Where a piece's bytes are: in memory at `bytes`, or (bytes null) in source_ from
    // `source_at` on.
    struct Piece {
        std::uint64_t start = 0;  // in the file
        std::uint64_t size = 0;
        const std::uint8_t* bytes = nullptr;
        std::uint64_t source_at = 0;
    };
    static constexpr std::uint64_t read_buffer = std::uint64_t{1} << 20;

    void add(const Piece& piece);
    // The last piece that starts at or before `offset`.
    std::size_t piece_holding(std::uint64_t offset) const;

    std::span<const std::uint8_t> one_;  // the file in one piece
    std::vector<Piece> pieces_;          // or in these
    ByteSource* source_ = nullptr;       // what pieces without bytes are read from
    std::uint64_t size_ = 0;
};

}  // namespace korvane
