#pragma once
// The lossless 300 DPI retag of a PNG file.

#include <cstdint>
#include <span>

#include "check/core/retag/retag.hpp"

namespace korvane {

// PNG: exactly one pHYs of 11811 x 11811 per metre before the first IDAT (replacing the
// first one there in place, or inserted right after IHDR); any other pHYs is dropped.
// eXIf chunks get their resolution tags set (see retag_exif_tiff), and so does an
// uncompressed XMP packet in iTXt (see retag_xmp). Changed chunks get
// new CRCs; every other chunk and any bytes after IEND are copied unchanged. Refuses a
// file without IEND or with a chunk cut off (EndsEarly).
RetagResult retag_png_to_300dpi(std::span<const std::uint8_t> bytes);

}  // namespace korvane
