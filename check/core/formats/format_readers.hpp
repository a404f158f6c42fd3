#pragma once
// The reader of each format, called by read_image_header() once the file's first bytes
// have named the format. Each gets the whole file and reads only its headers.

#include <cstdint>
#include <span>
#include <variant>

#include "check/core/formats/image_header.hpp"
#include "check/core/formats/image_info.hpp"

namespace korvane {

using HeaderResult = std::variant<ImageInfo, HeaderError>;

HeaderResult read_jpeg(std::span<const std::uint8_t> file);  // starts FF D8
HeaderResult read_png(std::span<const std::uint8_t> file);   // starts with the PNG signature
HeaderResult read_tiff(std::span<const std::uint8_t> file);  // starts "II*\0" or "MM\0*"
HeaderResult read_bmp(std::span<const std::uint8_t> file);   // starts "BM"
HeaderResult read_webp(std::span<const std::uint8_t> file);  // starts "RIFF" ... "WEBP"
HeaderResult read_gif(std::span<const std::uint8_t> file);   // starts "GIF87a" or "GIF89a"

}  // namespace korvane
