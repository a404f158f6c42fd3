#pragma once
// Builds a GIF: header, logical screen descriptor, one 1x1 image, trailer.

#include <cstdint>

#include "tests/support/bytes.hpp"

namespace korvane::test {

// "GIF89a" (or "GIF87a" when `gif87`) with the logical screen size given.
Bytes gif_file(std::uint16_t width, std::uint16_t height, bool gif87 = false);

}  // namespace korvane::test
