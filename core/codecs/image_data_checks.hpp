#pragma once
// check_image_data() for each format it decodes.

#include <atomic>
#include <cstdint>
#include <span>

#include "core/codecs/image_data_check.hpp"
#include "core/codecs/source_reading.hpp"

namespace korvane {

// See check_image_data(); `file` starts as a JPEG.
ImageDataVerdict check_jpeg_data(SharedSource& file, const std::atomic<bool>* stop);

// The same for a PNG.
ImageDataVerdict check_png_data(ByteSource& file, const std::atomic<bool>* stop);

}  // namespace korvane
