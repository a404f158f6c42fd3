#pragma once
// Whether a file stores CMYK pixels, which a decoder turns into RGB without a word and
// PNG cannot hold.

#include <cstdint>
#include <span>

namespace korvane {

// A JPEG whose frame has four components, or a TIFF whose IFD0 says separated (CMYK)
// photometric interpretation. False for anything else, damaged files included.
bool stores_cmyk(std::span<const std::uint8_t> bytes);

}  // namespace korvane
