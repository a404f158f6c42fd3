#pragma once
// PNG: IHDR gives the size. pHYs before the first IDAT declares (decoders ignore one after
// it); eXIf and the text chunks that hold Exif or XMP as raw profiles declare wherever they
// stand (ExifTool reads them after the image data too, where ImageMagick writes eXIf). The
// chunks after the image data are found without reading it: backwards from IEND, or frame
// by frame.

#include <cstdint>
#include <span>

#include "check/core/formats/image_header.hpp"

namespace korvane {

// The header of a file that starts with the PNG signature, read by read_image_header() once those bytes have
// named the format. Gets the whole file and reads only its headers.
HeaderResult read_png(std::span<const std::uint8_t> file);

}  // namespace korvane
