#pragma once
// The lossless 300 DPI retag of a PNG file.

#include <cstdint>
#include <span>

#include "core/retag/retag.hpp"

namespace korvane {

// PNG: exactly one pHYs of 11811 x 11811 per metre before the first IDAT (replacing the
// first one there in place, or inserted right after IHDR); any other pHYs is dropped.
// eXIf chunks get their resolution tags set (see retag_exif_tiff), and so do the text
// chunks (tEXt, zTXt, iTXt) that declare one: an XMP packet ("XML:com.adobe.xmp", see
// retag_xmp, in centimetres: 11811/100, the pHYs value, as ImageMagick takes the unit from
// XMP), the raw profiles "Raw profile type exif", "APP1" (Exif or XMP), "xmp" and "8bim"
// (Photoshop's resources, see retag_photoshop_resources), inflated, patched and compressed
// again when they were compressed, and ImageMagick's properties "tiff:XResolution",
// "tiff:YResolution" ("11811/100") and "tiff:ResolutionUnit" ("3"), and their "exif:" kin.
// Changed chunks get new CRCs; every other chunk and any bytes after IEND are copied
// unchanged, and so is a chunk whose CRC fails or whose text no reader can read. Refuses a
// file without IEND or with a chunk cut off (EndsEarly), one whose text to patch would
// inflate past max_inflated_text (TextTooLarge), and one whose texts to patch would
// inflate past max_inflated_texts together (TextsTooLarge).
RetagPieces retag_png_to_300dpi_in_pieces(std::span<const std::uint8_t> bytes);

// The same, the pieces joined.
RetagResult retag_png_to_300dpi(std::span<const std::uint8_t> bytes);

}  // namespace korvane
