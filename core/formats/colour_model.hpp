#pragma once
// Whether a file stores CMYK pixels, which a decoder turns into RGB without a word and
// PNG cannot hold.

#include <cstdint>
#include <span>

namespace korvane {

// A JPEG whose frame has four components, or a TIFF whose IFD0 says separated (CMYK)
// photometric interpretation. False for anything else, damaged files included.
bool stores_cmyk(std::span<const std::uint8_t> bytes);

// A TIFF whose IFD0 stores its pixels in a colour model that Qt's decoder reads as it is:
// grey (either polarity), RGB, a palette or YCbCr, or names none. False for CMYK and the
// other separations, the Lab models, masks and the rest, which it turns into RGB by a rule
// of its own or reads as if they were RGB; false for anything that is no TIFF.
bool tiff_colours_read_as_stored(std::span<const std::uint8_t> bytes);

}  // namespace korvane
