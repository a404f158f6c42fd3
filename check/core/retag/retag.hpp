#pragma once
// The same file again, declaring 300 x 300 DPI, with its pixels untouched: every byte
// is copied except the fields that declare a resolution.

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "check/core/retag/retag_error.hpp"

namespace korvane {

using RetagResult = std::variant<std::vector<std::uint8_t>, RetagError>;

// Dispatches on the file's signature to the JPEG or the PNG retag below; any other
// format fails with UnsupportedFormat.
RetagResult retag_to_300dpi(std::span<const std::uint8_t> bytes);

// JPEG: every JFIF APP0 says unit 1 (dots per inch), 300 x 300, its version and
// thumbnail kept; one is inserted right after SOI where there is none, unless the file
// has an Adobe APP14 marker (a JFIF would make decoders read a three-channel Adobe file
// as YCbCr). Every Exif APP1 gets 300/1 x 300/1 per inch in IFD0 (see retag_exif_tiff);
// an Adobe file with neither JFIF nor Exif gets a minimal Exif right after SOI. Every
// Photoshop 0x03ED block says 300 pixels per inch; XMP tiff: resolution properties say
// 300/1 and unit 2. The data from the first SOS on are copied unchanged. Refuses a file
// whose scans are not closed by EOI (EndsEarly).
RetagResult retag_jpeg_to_300dpi(std::span<const std::uint8_t> bytes);

// PNG: exactly one pHYs of 11811 x 11811 per metre before the first IDAT (replacing the
// first one there in place, or inserted right after IHDR); any other pHYs is dropped.
// eXIf chunks get their resolution tags set (see retag_exif_tiff), and so does an
// uncompressed XMP packet in iTXt (see retag_xmp). Changed chunks get
// new CRCs; every other chunk and any bytes after IEND are copied unchanged. Refuses a
// file without IEND or with a chunk cut off (EndsEarly).
RetagResult retag_png_to_300dpi(std::span<const std::uint8_t> bytes);

}  // namespace korvane
