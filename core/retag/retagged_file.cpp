#include "core/retag/retagged_file.hpp"

namespace korvane {

void RetaggedFile::close_made() {
    if (made_.size() > made_closed_) pieces_.push_back({false, made_closed_, made_.size() - made_closed_});
    made_closed_ = made_.size();
}

void RetaggedFile::keep(std::span<const std::uint8_t> part) {
    close_made();
    if (part.empty()) return;
    const auto offset = static_cast<std::size_t>(part.data() - source_.data());
    if (!pieces_.empty() && pieces_.back().from_source && pieces_.back().offset + pieces_.back().size == offset) {
        pieces_.back().size += part.size();
        return;
    }
    pieces_.push_back({true, offset, part.size()});
}

std::vector<std::span<const std::uint8_t>> RetaggedFile::pieces() const {
    std::vector<std::span<const std::uint8_t>> out;
    out.reserve(pieces_.size() + 1);
    for (const Piece& p : pieces_) out.push_back((p.from_source ? source_ : std::span<const std::uint8_t>(made_)).subspan(p.offset, p.size));
    // What was made after the last kept part.
    if (made_.size() > made_closed_) out.push_back(std::span<const std::uint8_t>(made_).subspan(made_closed_));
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
