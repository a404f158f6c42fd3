#include "core/codecs/image_data_check.hpp"

#include "core/codecs/image_data_checks.hpp"
#include "core/formats/jpeg_segments.hpp"
#include "core/formats/png_chunks.hpp"

namespace korvane {

ImageDataVerdict check_image_data(std::span<const std::uint8_t> file, const std::atomic<bool>* stop) {
    if (starts_as_jpeg(file)) return check_jpeg_data(file, stop);
    if (starts_as_png(file)) return check_png_data(file, stop);
    return ImageDataVerdict::NotJudged;
}

}  // namespace korvane
