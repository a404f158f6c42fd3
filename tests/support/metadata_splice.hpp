#pragma once
// Adds metadata to a file an image writer made (Qt's, the engine's encoders), as another
// program would store it, without the engine's own writers: a fixture for the tests that
// need a real picture with Exif, an ICC profile or XMP.
//
//     Bytes jpeg = with_exif(encode(image, "jpeg"), TiffBuilder().shorts(274, {6}).build());

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/bytes.hpp"

namespace korvane::test {

// `jpeg` with the segments (marker, payload) right after its JFIF APP0, or right after SOI
// where it has none. Throws std::runtime_error for a file that does not start so.
Bytes with_jpeg_segments(const Bytes& jpeg, const std::vector<std::pair<std::uint8_t, Bytes>>& segments);

// `png` with the chunks (type, data) right after IHDR.
Bytes with_png_chunks(const Bytes& png, const std::vector<std::pair<std::string_view, Bytes>>& chunks);

// `encoded` (JPEG or PNG) with `tiff` as its Exif: APP1 "Exif\0\0" or eXIf.
Bytes with_exif(const Bytes& encoded, const Bytes& tiff);

// A 1 x 1 BMP with a BITMAPV5HEADER whose colour space is an embedded profile ("MBED"),
// `icc` after the pixels; `claimed` overrides the size the header gives.
Bytes bmp_with_icc(const Bytes& icc, std::optional<std::uint32_t> claimed = std::nullopt);

// A 1 x 1 GIF with application extensions before its image: the ICC profile in
// sub-blocks ("ICCRGBG1012"), the XMP packet as the XMP specification stores it ("XMP
// DataXMP": its bytes as they are, the 257-byte magic trailer unless `trailer` is false,
// the terminator).
Bytes gif_with(const std::optional<Bytes>& icc, const std::optional<std::string>& xmp, bool trailer = true);

}  // namespace korvane::test
