/*
 * Binds the engine's conversion to Qt by passing decode_picture as its decoder; the bytes, target
 * and progress go through as given, and so does the result.
 */
#include "check/convert/convert_image.hpp"

#include "check/convert/qt_decoder.hpp"
#include "check/core/conversion/conversion.hpp"

namespace korvane {

std::optional<ConversionFailure> convert_to_300dpi(std::span<const std::uint8_t> source,
                                                   const std::filesystem::path& target,
                                                   const ConversionProgress& progress) {
    return convert_to_300dpi(source, target, decode_picture, progress);
}

}  // namespace korvane
