#include "core/formats/file_pieces.hpp"

#include <algorithm>

namespace korvane {

FilePieces::FilePieces(std::span<const std::span<const std::uint8_t>> pieces) : pieces_(pieces) {
    starts_.reserve(pieces.size());
    for (const auto& piece : pieces) {
        starts_.push_back(size_);
        size_ += piece.size();
    }
}

std::size_t FilePieces::piece_holding(std::uint64_t offset) const {
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return after == starts_.begin() ? 0 : static_cast<std::size_t>(after - starts_.begin()) - 1;
}

std::uint8_t FilePieces::at(std::uint64_t offset) const {
    if (pieces_.empty()) return one_[static_cast<std::size_t>(offset)];
    std::uint8_t byte = 0;
    each(offset, offset + 1, [&](std::span<const std::uint8_t> part) { byte = part[0]; });
    return byte;
}

bool FilePieces::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (offset > size_ || out.size() > size_ - offset) return false;
    auto to = out.begin();
    each(offset, offset + out.size(), [&](std::span<const std::uint8_t> part) { to = std::copy(part.begin(), part.end(), to); });
    return true;
}

}  // namespace korvane
