#pragma once
// The lossless 300 DPI retag of a WebP file.

#include <cstdint>
#include <span>

#include "core/retag/retag.hpp"

namespace korvane {

// WebP: the EXIF chunk's IFD0 says 300/1 x 300/1 per inch (see retag_exif_tiff; a
// leading "Exif\0\0" is kept) and an "XMP " chunk's tiff: resolution properties say 300/1
// per inch. An extended file (VP8X) without EXIF gets one, before its XMP or after its
// last chunk, and the VP8X says so; a simple file (VP8 or VP8L alone) becomes an extended
// one: a VP8X of its canvas (with the alpha flag a VP8L header sets) before its image
// chunk, and an EXIF chunk after it. The RIFF size follows; every other chunk (image data,
// alpha, frames of an animation, ICC) and any bytes after the RIFF are copied unchanged.
// Refuses a file whose chunks run past the RIFF or the file (EndsEarly), one whose first
// chunk is no image header or whose Exif's directories cannot be walked (Damaged), and one that would outgrow RIFF's 4 GiB
// (MetadataTooLarge).
RetagPieces retag_webp_to_300dpi_in_pieces(std::span<const std::uint8_t> bytes);

// The same, the pieces joined.
RetagResult retag_webp_to_300dpi(std::span<const std::uint8_t> bytes);

}  // namespace korvane
