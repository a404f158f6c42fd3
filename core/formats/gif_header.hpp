#pragma once
// GIF: the logical screen size. GIF has no field for a resolution.

#include <cstdint>
#include <span>

#include "core/formats/image_header.hpp"

namespace korvane {

// The header of a file that starts "GIF87a" or "GIF89a", read by read_image_header() once those bytes have
// named the format. Gets the whole file and reads only its headers.
HeaderResult read_gif(std::span<const std::uint8_t> file);

}  // namespace korvane
