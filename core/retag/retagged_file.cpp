/*
 * Holds a file as an ordered list of offsets and sizes, into the source or into one buffer of made
 * bytes. Callers work in file order, appending to made() and calling keep(), which first closes
 * the bytes made since the last piece. Offsets stay right when made_ reallocates, as spans would
 * not. Bytes made after the last keep() are in no piece, so pieces() and parts() add them last.
 */
#include "core/retag/retagged_file.hpp"

namespace korvane {

// With made_closed_ at 4 and made_ grown to 10 bytes, this adds {false, 4, 6} and moves
// made_closed_ to 10.
void RetaggedFile::close_made() {
    if (made_.size() > made_closed_) pieces_.push_back({false, made_closed_, made_.size() - made_closed_});
    made_closed_ = made_.size();
}

void RetaggedFile::keep(std::span<const std::uint8_t> part) {
    // An empty span may point outside the source, so no offset is worked out from it.
    if (part.empty()) return close_made();
    keep(static_cast<std::uint64_t>(part.data() - source_.data()), part.size());
}

void RetaggedFile::keep(std::uint64_t offset, std::uint64_t size) {
    close_made();
    if (size == 0) return;
    // keep(0, 8) then keep(8, 4) leaves one piece of 12 bytes; bytes made in between would be the
    // last piece and prevent the join.
    if (!pieces_.empty() && pieces_.back().from_source && pieces_.back().offset + pieces_.back().size == offset) {
        pieces_.back().size += size;
        return;
    }
    pieces_.push_back({true, offset, size});
}

std::vector<std::span<const std::uint8_t>> RetaggedFile::pieces() const {
    std::vector<std::span<const std::uint8_t>> out;
    out.reserve(pieces_.size() + 1);
    for (const Piece& p : pieces_) {
        out.push_back((p.from_source ? source_ : std::span<const std::uint8_t>(made_))
                          .subspan(static_cast<std::size_t>(p.offset), static_cast<std::size_t>(p.size)));
    }
    // What was made after the last kept part.
    if (made_.size() > made_closed_) out.push_back(std::span<const std::uint8_t>(made_).subspan(made_closed_));
    return out;
}

std::vector<FilePart> RetaggedFile::parts() const {
    std::vector<FilePart> out;
    out.reserve(pieces_.size() + 1);
    const std::span<const std::uint8_t> made(made_);
    for (const Piece& p : pieces_) {
        // Source parts need only their offsets, so this works with an empty source_ too.
        out.push_back(p.from_source ? FilePart::of_source(p.offset, p.size)
                                    : FilePart::of_made(made.subspan(static_cast<std::size_t>(p.offset),
                                                                     static_cast<std::size_t>(p.size))));
    }
    if (made_.size() > made_closed_) out.push_back(FilePart::of_made(made.subspan(made_closed_)));
    return out;
}

std::vector<std::uint8_t> RetaggedFile::joined() const {
    std::size_t size = 0;
    const auto parts = pieces();
    for (const auto& p : parts) size += p.size();
    std::vector<std::uint8_t> out;
    out.reserve(size);
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace korvane
