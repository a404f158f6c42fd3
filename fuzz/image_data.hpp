#pragma once
// The bytes of a file that a lossless retag must leave alone, found by a walk of its own
// (not the engine's), so a fault in the engine's walk cannot hide a fault in its copy.

#include <cstdint>
#include <span>
#include <vector>

namespace korvane::fuzz {

// JPEG: every byte from the first SOS marker on. PNG: every chunk except pHYs, eXIf and
// the text chunks that declare one (XMP, the raw Exif and XMP profiles, ImageMagick's
// tiff: properties), whole (length, type, data, CRC), then whatever follows IEND. Empty when the walk
// cannot get that far (the retag must refuse such a file anyway) or for other formats.
std::vector<std::uint8_t> image_data(std::span<const std::uint8_t> bytes);

}  // namespace korvane::fuzz
