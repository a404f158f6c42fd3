#pragma once
// TIFF (classic and BigTIFF, either byte order): IFD0's ImageWidth and ImageLength, and the
// resolution of every page in IFD0's chain.

#include <cstdint>
#include <span>

#include "core/formats/image_header.hpp"

namespace korvane {

// The header of a file that starts "II*\0", "MM\0*", "II+\0" or "MM\0+", read by
// read_image_header() once those bytes have named the format. Gets the whole file and reads
// only its headers. The pixel size is the first page's; each page that declares a resolution
// adds its field (FieldKind::Tiff), in chain order.
HeaderResult read_tiff(std::span<const std::uint8_t> file);

}  // namespace korvane
