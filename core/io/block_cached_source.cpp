/*
 * Serves small reads by copying out of aligned blocks, where read() goes through read_into(),
 * which asks block_at() for each block in turn, and a miss refills the least recently used one.
 */
#include "core/io/block_cached_source.hpp"

#include <algorithm>

namespace korvane {

// The pointer holds only until the next call, which may grow blocks_ or refill that block.
const BlockCachedSource::Block* BlockCachedSource::block_at(std::uint64_t start) {
    ++uses_;
    for (Block& block : blocks_) {
        if (block.start == start && !block.bytes.empty()) {
            block.last_used = uses_;
            return &block;
        }
    }
    if (blocks_.size() < blocks_kept) blocks_.emplace_back();
    // A block just added has last_used 0, below any block in use, so it is picked first.
    Block& block = *std::min_element(blocks_.begin(), blocks_.end(),
                                     [](const Block& a, const Block& b) { return a.last_used < b.last_used; });
    block.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(block_size, source_.size() - start)));
    if (!source_.read_into(start, block.bytes)) {
        // Emptied, the block cannot match a later lookup by its old start, and 0 makes it the next
        // to be refilled.
        block.bytes.clear();
        block.last_used = 0;
        return nullptr;
    }
    block.start = start;
    block.last_used = uses_;
    return &block;
}

bool BlockCachedSource::read_into(std::uint64_t offset, std::span<std::uint8_t> into) {
    const std::uint64_t size = source_.size();
    // Compared by subtraction, since offset + into.size() could wrap around.
    if (offset > size || into.size() > size - offset) return false;
    if (into.size() > block_size) return source_.read_into(offset, into);
    for (std::size_t done = 0; done < into.size();) {
        const std::uint64_t at = offset + done;
        // For example, at 70000 gives start 65536 and from 4464.
        const std::uint64_t start = at - at % block_size;
        const Block* block = block_at(start);
        if (block == nullptr) return false;
        const auto from = static_cast<std::size_t>(at - start);
        const std::size_t n = std::min(into.size() - done, block->bytes.size() - from);
        std::copy_n(block->bytes.begin() + static_cast<std::ptrdiff_t>(from), n, into.begin() + static_cast<std::ptrdiff_t>(done));
        done += n;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> BlockCachedSource::read(std::uint64_t offset, std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    if (!read_into(offset, bytes)) return std::nullopt;
    return bytes;
}

}  // namespace korvane
