#pragma once
// PNG: the chunks before the first IDAT. IHDR gives the size; pHYs and eXIf there declare
// (every reader ignores one after IDAT, and so does this one, which stops at IDAT).

#include <cstdint>
#include <span>

#include "check/core/formats/image_header.hpp"

namespace korvane {

// The header of a file that starts with the PNG signature, read by read_image_header() once those bytes have
// named the format. Gets the whole file and reads only its headers.
HeaderResult read_png(std::span<const std::uint8_t> file);

}  // namespace korvane
