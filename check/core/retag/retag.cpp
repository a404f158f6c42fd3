/*
 * Routes the bytes to one format's retag and returns its result, new file or error, unchanged; the
 * only error made here is for bytes neither test matches.
 */
#include "check/core/retag/retag.hpp"

#include "check/core/formats/jpeg_segments.hpp"
#include "check/core/formats/png_chunks.hpp"
#include "check/core/retag/jpeg_retag.hpp"
#include "check/core/retag/png_retag.hpp"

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
