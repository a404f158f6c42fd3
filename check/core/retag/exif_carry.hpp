#pragma once
// Carries a source's Exif into a freshly encoded file: image writers drop it, and with it
// the orientation, so a photo taken upright would turn on its side.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "check/core/retag/retag.hpp"

namespace korvane {

// The TIFF data of a file's Exif: JPEG APP1 "Exif\0\0", PNG eXIf, WebP EXIF (an "Exif\0\0"
// in front of the TIFF header is skipped). For a TIFF file, new TIFF data holding its
// Orientation, where it has one other than 1. Nullopt where there is none to carry.
std::optional<std::vector<std::uint8_t>> find_exif(std::span<const std::uint8_t> bytes);

// `encoded` (JPEG or PNG, as an image writer made it) with `tiff` added as its Exif:
// APP1 right after a leading JFIF APP0 (else right after SOI), or eXIf right after IHDR.
// Fails with MetadataTooLarge when it does not fit into a JPEG segment, and as
// retag_to_300dpi for a file it cannot walk.
RetagResult with_exif(std::span<const std::uint8_t> encoded, std::span<const std::uint8_t> tiff);

}  // namespace korvane
