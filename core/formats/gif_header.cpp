/*
 * Reads width and height as little-endian 16-bit numbers right after the six signature bytes;
 * either one cut off or zero makes the file Damaged.
 */
#include "core/formats/gif_header.hpp"

#include "core/formats/byte_order.hpp"

namespace korvane {

HeaderResult read_gif(std::span<const std::uint8_t> file) {
    const auto width = get_u16(file, 6, ByteOrder::Little);
    const auto height = get_u16(file, 8, ByteOrder::Little);
    if (!width || !height || *width == 0 || *height == 0) return HeaderError::Damaged;
    ImageInfo info;
    info.format = Format::Gif;
    info.width = *width;
    info.height = *height;
    return info;
}

}  // namespace korvane
