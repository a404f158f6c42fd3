/*
 * Limits the file to what the RIFF size covers, then hands out its chunks one by one, moving a
 * single offset forward.
 */
#include "core/formats/riff_chunks.hpp"

#include <algorithm>

#include "core/formats/byte_order.hpp"

namespace korvane {

bool RiffChunk::is(std::string_view name) const { return matches(fourcc, 0, name); }

RiffChunkCursor::RiffChunkCursor(std::span<const std::uint8_t> file) {
    const auto size = get_u32(file, 4, ByteOrder::Little);
    // The size leaves out the first 8 bytes: 100 puts the end at 108. An unreadable size leaves no
    // chunks.
    const std::uint64_t riff_end = size ? std::uint64_t{*size} + 8 : 0;
    cut_short_ = riff_end > file.size();
    riff_ = file.first(static_cast<std::size_t>(std::min<std::uint64_t>(riff_end, file.size())));
}

std::optional<RiffChunk> RiffChunkCursor::next() {
    const auto size = get_u32(riff_, at_ + 4, ByteOrder::Little);
    if (!size) {
        at_ = riff_.size();
        return std::nullopt;
    }
    RiffChunk chunk{riff_.subspan(static_cast<std::size_t>(at_), 4), {}, false};
    if (const auto data = slice(riff_, at_ + 8, *size)) {
        chunk.data = *data;
        chunk.whole = true;
        // A size of 5 steps 8 + 6 bytes, over the padding.
        at_ += 8 + ((std::uint64_t{*size} + 1) & ~std::uint64_t{1});
    } else {
        at_ = riff_.size();
    }
    return chunk;
}

}  // namespace korvane
