#include "core/formats/webp_header.hpp"

#include <string_view>

#include "core/formats/byte_order.hpp"
#include "core/formats/exif_resolution.hpp"
#include "core/formats/riff_chunks.hpp"

namespace korvane {

namespace {

using namespace std::string_view_literals;
constexpr auto le = ByteOrder::Little;

}  // namespace

HeaderResult read_webp(std::span<const std::uint8_t> file) {
    // The chunks lie within the RIFF size. A simple file's size is in its first chunk; an
    // extended file cut short of its RIFF size may have lost its EXIF chunk.
    RiffChunkCursor chunks(file);
    const auto first = chunks.next();
    if (!first || !first->whole) return HeaderError::Damaged;
    const auto& d = first->data;
    ImageInfo info;
    info.format = Format::Webp;

    if (first->is("VP8 ")) {
        // Frame tag (3 bytes, bit 0 clear on a key frame), start code 9D 01 2A, then
        // 14-bit width and height, each with 2 bits of scaling above.
        if (d.size() < 10 || (d[0] & 1) != 0 || !matches(d, 3, "\x9D\x01\x2A"sv)) return HeaderError::Damaged;
        info.width = *get_u16(d, 6, le) & 0x3FFFu;
        info.height = *get_u16(d, 8, le) & 0x3FFFu;
    } else if (first->is("VP8L")) {
        // Signature 0x2F, then 14 bits of width - 1, 14 of height - 1, alpha, 3 of version 0.
        if (d.size() < 5 || d[0] != 0x2F) return HeaderError::Damaged;
        const std::uint32_t bits = *get_u32(d, 1, le);
        if ((bits >> 29) != 0) return HeaderError::Damaged;
        info.width = (bits & 0x3FFFu) + 1;
        info.height = ((bits >> 14) & 0x3FFFu) + 1;
    } else if (first->is("VP8X")) {
        // Flags (1 byte), 3 reserved, canvas width - 1 and height - 1 (24 bits each).
        if (d.size() < 10) return HeaderError::Damaged;
        info.width = *get_u24(d, 4, le) + 1;  // 10 bytes are there
        info.height = *get_u24(d, 7, le) + 1;
        if (chunks.cut_short()) return HeaderError::Damaged;
        while (!chunks.at_end()) {
            const auto chunk = chunks.next();
            if (!chunk || !chunk->whole) return HeaderError::Damaged;
            if (chunk->is("EXIF")) {
                if (auto error = add_field(info, exif_resolution(chunk->data))) return *error;
                break;
            }
        }
    } else {
        return HeaderError::Damaged;
    }
    if (info.width == 0 || info.height == 0) return HeaderError::Damaged;
    return info;
}

}  // namespace korvane
