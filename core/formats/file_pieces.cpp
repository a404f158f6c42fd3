/*
 * Presents one buffer, or a list of pieces in memory or in a source, as one continuous run of
 * bytes. The constructors for pieces and sources go through add(), which keeps pieces_ sorted by
 * start and size_ equal to their sum. Reads find the first piece by binary search and carry on
 * through those after it; an empty pieces_ means that the single buffer is read.
 */
#include "core/formats/file_pieces.hpp"

namespace korvane {

FilePieces::FilePieces(std::span<const std::span<const std::uint8_t>> pieces) {
    pieces_.reserve(pieces.size());
    // size_ is still the total before this piece, hence its start: pieces of 10 and 5 bytes start
    // at 0 and 10.
    for (const auto& piece : pieces) add({size_, piece.size(), piece.data(), 0});
}

FilePieces::FilePieces(ByteSource& source) : source_(&source) { add({0, source.size(), nullptr, 0}); }

FilePieces::FilePieces(std::span<const FilePart> parts, ByteSource& source) : source_(&source) {
    pieces_.reserve(parts.size());
    for (const FilePart& part : parts) {
        add(part.from_source ? Piece{size_, part.length, nullptr, part.offset}
                             : Piece{size_, part.made.size(), part.made.data(), 0});
    }
}

void FilePieces::add(const Piece& piece) {
    pieces_.push_back(piece);
    size_ += piece.size;
}

std::size_t FilePieces::piece_holding(std::uint64_t offset) const {
    // Finds the first piece starting after the offset; the one before it is wanted. With starts 0,
    // 10, 10 and offset 10 that is index 2, past the empty piece at index 1.
    const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                        [](std::uint64_t at, const Piece& p) { return at < p.start; });
    return after == pieces_.begin() ? 0 : static_cast<std::size_t>(after - pieces_.begin()) - 1;
}

std::uint8_t FilePieces::at(std::uint64_t offset) const {
    if (pieces_.empty()) return one_[static_cast<std::size_t>(offset)];
    std::uint8_t byte = 0;
    read(offset, std::span(&byte, 1));
    return byte;
}

bool FilePieces::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // Comparing with what remains, not with offset + out.size(), avoids an overflow of the sum.
    if (offset > size_ || out.size() > size_ - offset) return false;
    if (pieces_.empty()) {
        std::copy_n(one_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return true;
    }
    // A piece of a source is read straight into `out`, without a buffer between.
    auto to = out.begin();
    for (std::size_t i = piece_holding(offset); to != out.end() && i < pieces_.size(); ++i) {
        const Piece& piece = pieces_[i];
        const std::uint64_t end = piece.start + piece.size;
        if (end <= offset) continue;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, out.end() - to));
        if (piece.bytes != nullptr) {
            to = std::copy_n(piece.bytes + (offset - piece.start), n, to);
        } else {
            // On failure, `out` may already hold the bytes of earlier pieces.
            if (!source_->read_into(piece.source_at + (offset - piece.start), std::span(&*to, n))) return false;
            to += static_cast<std::ptrdiff_t>(n);
        }
        // The offset now lies at the next piece's start, so that piece is copied from its first
        // byte.
        offset += n;
    }
    return true;
}

}  // namespace korvane
