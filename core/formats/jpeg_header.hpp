#pragma once
// JPEG: the markers up to the first start of scan (what a JPEG library reads as the
// header): the size from the first SOF, and the JFIF, Exif and Photoshop fields.

#include <cstdint>
#include <span>

#include "core/formats/image_header.hpp"

namespace korvane {

// The header of a file that starts FF D8, read by read_image_header() once those bytes have
// named the format. Gets the whole file and reads only its headers.
HeaderResult read_jpeg(std::span<const std::uint8_t> file);

}  // namespace korvane
