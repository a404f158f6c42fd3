/*
 * Picks the JPEG or PNG rewriter by the file's signature and passes its result on; other formats
 * yield UnsupportedFormat.
 */
#include "check/core/retag.hpp"

#include "check/core/jpeg_segments.hpp"
#include "check/core/png_chunks.hpp"

namespace korvane {

RetagResult retag_to_300dpi(std::span<const std::uint8_t> bytes) {
    if (starts_as_jpeg(bytes)) {
        return retag_jpeg_to_300dpi(bytes);
    }
    if (starts_as_png(bytes)) {
        return retag_png_to_300dpi(bytes);
    }
    return RetagError::UnsupportedFormat;
}

}  // namespace korvane
