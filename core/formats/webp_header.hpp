#pragma once
// WebP: a RIFF container. The first chunk is VP8 (lossy), VP8L (lossless) or VP8X
// (extended: canvas size, and further chunks, among them EXIF).

#include <cstdint>
#include <span>

#include "core/formats/image_header.hpp"

namespace korvane {

// The header of a file that starts "RIFF" ... "WEBP", read by read_image_header() once those bytes have
// named the format. Gets the whole file and reads only its headers.
HeaderResult read_webp(std::span<const std::uint8_t> file);

}  // namespace korvane
