#pragma once
// The lossless 300 DPI retag of a JPEG file.

#include <cstdint>
#include <span>

#include "core/retag/retag.hpp"

namespace korvane {

// JPEG: every JFIF APP0 says unit 1 (dots per inch), 300 x 300, its version and
// thumbnail kept; one is inserted right after SOI where there is none, unless the file
// has an Adobe APP14 marker (a JFIF would make decoders read a three-channel Adobe file
// as YCbCr). Every Exif APP1 gets 300/1 x 300/1 per inch in IFD0 (see retag_exif_tiff);
// an Adobe file with neither JFIF nor Exif gets a minimal Exif right after SOI. Every
// Photoshop 0x03ED block says 300 pixels per inch; XMP tiff: resolution properties say
// 300/1 and unit 2, in the extended XMP too (its parts, GUID and the main packet's
// reference written again; see retag_extended_xmp). The data from the first SOS on are
// copied unchanged. Refuses a file whose scans are not closed by EOI (EndsEarly), and
// one whose extended XMP cannot be rewritten (ExtendedXmpNotWhole).
RetagPieces retag_jpeg_to_300dpi_in_pieces(std::span<const std::uint8_t> bytes);

// The same, the pieces joined.
RetagResult retag_jpeg_to_300dpi(std::span<const std::uint8_t> bytes);

}  // namespace korvane
