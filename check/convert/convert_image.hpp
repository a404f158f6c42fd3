#pragma once
// The conversion to 300 DPI that the window's onSave and korvane-check --convert share.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "check/convert/conversion_failure.hpp"

namespace korvane {

// Writes `source` (a whole image file's bytes, held in memory, so `target` may be the
// file they came from) to `target`, declaring 300 x 300 DPI at the same pixel size.
// The format follows the target's extension, in any case: .jpg/.jpeg JPEG, .png PNG;
// any other is refused before anything is written. JPEG to JPEG and PNG to PNG are
// lossless (only the resolution fields change); every other pair is decoded and encoded
// again, carrying the source's Exif (orientation) and colour profile along. A source
// whose image data end early is refused on every path. The file is replaced atomically
// and only after it has read back as 300 x 300 DPI with the source's pixel size.
// Returns nullopt when written; otherwise the reason, and the target is as it was.
std::optional<ConversionFailure> convert_to_300dpi(std::span<const std::uint8_t> source,
                                                   const std::filesystem::path& target);

}  // namespace korvane
