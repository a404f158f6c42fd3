#pragma once
// TIFF (classic, either byte order): IFD0's ImageWidth, ImageLength and resolution.

#include <cstdint>
#include <span>

#include "check/core/formats/image_header.hpp"

namespace korvane {

// The header of a file that starts "II*\0" or "MM\0*", read by read_image_header() once those bytes have
// named the format. Gets the whole file and reads only its headers.
HeaderResult read_tiff(std::span<const std::uint8_t> file);

}  // namespace korvane
