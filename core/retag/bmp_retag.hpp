#pragma once
// The lossless 300 DPI retag of a BMP file.

#include <cstdint>
#include <span>

#include "core/formats/file_pieces.hpp"
#include "core/retag/retag.hpp"

namespace korvane {

// BMP (a file that starts "BM"; anything else is UnsupportedFormat): the info header's horizontal and vertical pels per metre become 11811 (300 dots
// per inch, the nearest whole value); every other byte is kept. Refuses a file whose
// header has no such fields (the 12-byte core header and OS/2's short ones:
// NoResolutionField), one whose headers run past the file (Damaged) and one whose pixel
// data stop short of what its header says they take (EndsEarly).
RetagPieces retag_bmp_to_300dpi_in_pieces(std::span<const std::uint8_t> bytes);

// The same for a BMP read where its headers lie (a file of any size, through
// FilePieces(source)): only its first bmp_head_size bytes are read, never its pixel data.
// The result holds no span of the source: its parts() give the kept spans by their
// offsets.
RetagPieces retag_bmp_to_300dpi_in_pieces(const FilePieces& file);

// The same, the pieces joined.
RetagResult retag_bmp_to_300dpi(std::span<const std::uint8_t> bytes);

}  // namespace korvane
