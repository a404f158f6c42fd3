#pragma once
// Writing an image again as a file that declares 300 x 300 DPI: lossless where source and
// target have the same format, through an encoder the caller supplies where they differ.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "check/core/conversion/conversion_failure.hpp"
#include "check/core/formats/image_info.hpp"

namespace korvane {

// Decodes `source` (whose headers read as `info`) and encodes it as `target`'s format at
// the same pixel grid; it must refuse data that find_data_fault() faults before any
// decoder sees them. The engine has no codecs; the window and korvane-check pass Qt's.
using Reencoder = std::function<std::variant<std::vector<std::uint8_t>, ConversionFailure>(
    std::span<const std::uint8_t> source, const ImageInfo& info, Format target)>;

// How far a conversion has come, from 0 (nothing done) to 1 (written): called from the
// thread that runs convert_to_300dpi(), at least at the start and before the file is
// replaced, and between bands of rows while a picture is encoded. Returning false
// cancels: the conversion stops at the next band, writes nothing (the target is as it
// was) and fails with Cancelled. Empty: no reports, never cancelled.
using ConversionProgress = std::function<bool(double fraction_done)>;

// Writes `source` (a whole image file's bytes, held in memory, so `target` may be the
// file they came from) to `target`, declaring 300 x 300 DPI at the same pixel size.
// The format follows the target's extension, in any case: .jpg/.jpeg JPEG, .png PNG;
// any other is refused before anything is written. JPEG to JPEG and PNG to PNG are
// lossless (only the resolution fields change); every other pair goes through
// `reencode`, carrying the source's Exif (orientation) along, and is refused with
// NoEncoder when `reencode` is empty. A source whose image data end early is refused
// on every path. The file is replaced atomically and only after it has read back as
// 300 x 300 DPI with the source's pixel size.
// Returns nullopt when written; otherwise the reason, and the target is as it was.
std::optional<ConversionFailure> convert_to_300dpi(std::span<const std::uint8_t> source,
                                                   const std::filesystem::path& target, const Reencoder& reencode,
                                                   const ConversionProgress& progress = {});

}  // namespace korvane
