/*
 * Tells the format from a file's first bytes and hands the whole file to that format's reader,
 * whose result is returned unchanged. A read is counted before the format is known, so bytes that
 * are no image count too.
 */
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

std::optional<Format> format_by_signature(std::span<const std::uint8_t> bytes) {
    using namespace std::string_view_literals;
    // Two bytes suffice here, so a file of just FF D8 is a Damaged JPEG, not NotAnImage.
    if (matches(bytes, 0, "\xFF\xD8"sv)) return Format::Jpeg;
    if (matches(bytes, 0, "\x89PNG\r\n\x1A\n"sv)) return Format::Png;
    if (starts_as_tiff(bytes)) return Format::Tiff;
    if (matches(bytes, 0, "BM"sv)) return Format::Bmp;
    // RIFF also contains other kinds of data, such as WAV, so the type at byte 8, after the
    // four-byte size, has to match too.
    if (matches(bytes, 0, "RIFF"sv) && matches(bytes, 8, "WEBP"sv)) return Format::Webp;
    if (matches(bytes, 0, "GIF87a"sv) || matches(bytes, 0, "GIF89a"sv)) return Format::Gif;
    return std::nullopt;
}

HeaderResult read_image_header(std::span<const std::uint8_t> bytes) {
    count_header_read();
    const auto format = format_by_signature(bytes);
    if (!format) return HeaderError::NotAnImage;
    switch (*format) {
        case Format::Jpeg: return read_jpeg(bytes);
        case Format::Png: return read_png(bytes);
        case Format::Tiff: return read_tiff(bytes);
        case Format::Bmp: return read_bmp(bytes);
        case Format::Webp: return read_webp(bytes);
        case Format::Gif: return read_gif(bytes);
    }
    return HeaderError::NotAnImage;
}

}  // namespace korvane
