#pragma once
// Whether a file stores CMYK pixels, which PNG cannot hold, and whether the engine's
// decoder reads a TIFF's colours as they are stored.

#include <cstdint>
#include <span>

#include "core/formats/file_pieces.hpp"

namespace korvane {

// A JPEG whose frame has four components, or a TIFF whose IFD0 says separated (CMYK)
// photometric interpretation. False for anything else, damaged files included.
bool stores_cmyk(std::span<const std::uint8_t> bytes);

// A TIFF whose IFD0 stores its pixels in a colour model the engine's decoder reads as
// it is: grey (either polarity), RGB, a palette, YCbCr or CMYK (InkSet CMYK or none), or
// names none. False for separations of other inks, the Lab models, masks and the rest,
// which only the lossless rewrite of the TIFF itself keeps, and for anything that is no TIFF.
bool tiff_colours_read_as_stored(std::span<const std::uint8_t> bytes);

// The same two questions of a TIFF in `file`, read where its directories lie (a file read
// in pieces as asked, say): its strips are never looked at.
bool tiff_colours_read_as_stored(const FilePieces& file);
bool tiff_stores_cmyk(const FilePieces& file);

}  // namespace korvane
