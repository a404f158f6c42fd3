#pragma once
// BMP: the file header (14 bytes) and the info header after it. The 12-byte core header
// has 16-bit sizes and no resolution; an info header of 40 bytes or more holds the signed
// pels per metre at file offsets 38 and 42.

#include <cstdint>
#include <span>

#include "core/formats/image_header.hpp"

namespace korvane {

// The header of a file that starts "BM", read by read_image_header() once those bytes have
// named the format. Gets the whole file and reads only its headers.
HeaderResult read_bmp(std::span<const std::uint8_t> file);

}  // namespace korvane
