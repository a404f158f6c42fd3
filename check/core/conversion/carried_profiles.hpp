#pragma once
// The source's Exif and ICC profile, carried into a file encoded afresh.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "check/core/codecs/profile_blocks.hpp"
#include "check/core/conversion/conversion_failure.hpp"

namespace korvane {

struct CarriedProfiles {
    std::optional<std::vector<std::uint8_t>> exif;  // TIFF data, its IFD0 declaring 300 DPI
    std::optional<std::vector<std::uint8_t>> icc;   // the profile's bytes as stored
};

// The source's Exif (see find_exif(), retagged to 300 DPI with its orientation kept) and
// its ICC profile: JPEG APP2 "ICC_PROFILE" chunks joined in their order, a PNG's iCCP
// inflated, or `decoded_icc` (what the decoder of any other format found). Fails with
// SourceDamaged when the Exif or iCCP cannot be read.
std::variant<CarriedProfiles, ConversionFailure> carried_profiles(
    std::span<const std::uint8_t> source, const std::optional<std::vector<std::uint8_t>>& decoded_icc);

// The segments that carry them in a JPEG: APP1 Exif, then the ICC profile in APP2 chunks.
// Fails with MetadataTooLarge when the Exif exceeds one segment or the profile 255.
std::variant<std::vector<JpegProfileSegment>, ConversionFailure> jpeg_segments_for(const CarriedProfiles& profiles);

// The chunks that carry them in a PNG: eXIf and iCCP.
std::vector<PngProfileChunk> png_chunks_for(const CarriedProfiles& profiles);

}  // namespace korvane
