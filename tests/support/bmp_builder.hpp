#pragma once
// Builds the headers of a BMP file: the 14-byte file header and an info header.

#include <cstdint>

#include "tests/support/bytes.hpp"

namespace korvane::test {

// A BMP with a BITMAPINFOHEADER-style header of `info_size` bytes (40, 108 or 124; the
// fields past the first 40 are zero), 24 bits per pixel, the given size (a negative
// height is a top-down image) and pels per metre, and one row of pixel data.
Bytes bmp_file(std::int32_t width, std::int32_t height, std::int32_t x_pels_per_metre,
               std::int32_t y_pels_per_metre, std::uint32_t info_size = 40);

// The same with a 40-byte header and every row of its pixels (a pattern): whole, as the
// retag and a decoder take it.
Bytes whole_bmp_file(std::int32_t width, std::int32_t height, std::int32_t x_pels_per_metre,
                     std::int32_t y_pels_per_metre);

// A BMP with the 12-byte BITMAPCOREHEADER (16-bit size, no resolution fields).
Bytes bmp_core_file(std::uint16_t width, std::uint16_t height);

}  // namespace korvane::test
