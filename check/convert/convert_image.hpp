#pragma once
// The conversion to 300 DPI that the window's onSave and korvane-check --convert share,
// with Qt's codecs for the pairs of formats that cannot be converted losslessly.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "check/core/conversion/conversion.hpp"

namespace korvane {

// convert_to_300dpi() of check/core/conversion/conversion.hpp, decoding the other formats with decode_picture().
std::optional<ConversionFailure> convert_to_300dpi(std::span<const std::uint8_t> source,
                                                   const std::filesystem::path& target,
                                                   const ConversionProgress& progress = {});

}  // namespace korvane
