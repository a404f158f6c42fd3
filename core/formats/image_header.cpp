#include "core/formats/image_header.hpp"

#include <string_view>

#include "core/formats/byte_order.hpp"
#include "core/formats/bmp_header.hpp"
#include "core/formats/gif_header.hpp"
#include "core/formats/header_reads.hpp"
#include "core/formats/jpeg_header.hpp"
#include "core/formats/png_header.hpp"
#include "core/formats/tiff_header.hpp"
#include "core/formats/webp_header.hpp"

namespace korvane {

HeaderResult read_image_header(std::span<const std::uint8_t> bytes) {
    using namespace std::string_view_literals;
    count_header_read();
    if (matches(bytes, 0, "\xFF\xD8"sv)) return read_jpeg(bytes);
    if (matches(bytes, 0, "\x89PNG\r\n\x1A\n"sv)) return read_png(bytes);
    if (starts_as_tiff(bytes)) return read_tiff(bytes);
    if (matches(bytes, 0, "BM"sv)) return read_bmp(bytes);
    if (matches(bytes, 0, "RIFF"sv) && matches(bytes, 8, "WEBP"sv)) return read_webp(bytes);
    if (matches(bytes, 0, "GIF87a"sv) || matches(bytes, 0, "GIF89a"sv)) return read_gif(bytes);
    return HeaderError::NotAnImage;
}

}  // namespace korvane
