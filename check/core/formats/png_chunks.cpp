#include "check/core/formats/png_chunks.hpp"

#include <algorithm>

#include "check/core/formats/byte_order.hpp"
#include "check/core/formats/crc32.hpp"

namespace korvane {

bool starts_as_png(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 8 && std::equal(std::begin(png_signature), std::end(png_signature), bytes.begin());
}

std::variant<std::vector<PngChunk>, RetagError> walk_png_chunks(std::span<const std::uint8_t> bytes, PngCrcs crcs) {
    if (!starts_as_png(bytes)) {
        return RetagError::UnsupportedFormat;
    }
    std::vector<PngChunk> chunks;
    bool seen_idat = false;
    std::size_t pos = 8;
    // Every pass consumes at least 12 bytes, so the loop ends with the data.
    while (pos < bytes.size()) {
        const std::size_t remaining = bytes.size() - pos;
        if (remaining < 12) {
            return RetagError::EndsEarly;
        }
        PngChunk chunk;
        chunk.offset = pos;
        chunk.length = *get_u32(bytes, pos, ByteOrder::Big);  // 12 bytes remain
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4), 4, chunk.type);
        if (chunk.length > 0x7FFFFFFFU) {
            return RetagError::Damaged;
        }
        if (chunk.length > remaining - 12) {
            return RetagError::EndsEarly;
        }
        const bool first = chunks.empty();
        if (first != (chunk.type_name() == "IHDR") || (first && chunk.length != 13)) {
            return RetagError::Damaged;
        }
        // A decoder stops at a critical chunk (upper-case first letter) whose CRC fails, so
        // such a file is damaged however well its lengths fit; an ancillary one it skips.
        const bool critical = chunk.type[0] >= 'A' && chunk.type[0] <= 'Z';
        if (crcs == PngCrcs::CheckCritical && critical && crc32(bytes.subspan(pos + 4, std::size_t{chunk.length} + 4)) !=
                            *get_u32(bytes, chunk.end() - 4, ByteOrder::Big)) {
            return RetagError::Damaged;
        }
        seen_idat = seen_idat || chunk.type_name() == "IDAT";
        chunks.push_back(chunk);
        pos = chunk.end();
        if (chunk.type_name() == "IEND") {
            return seen_idat ? std::variant<std::vector<PngChunk>, RetagError>(std::move(chunks))
                             : RetagError::Damaged;
        }
    }
    return RetagError::EndsEarly;
}

}  // namespace korvane
