#pragma once
// The same file again, declaring 300 x 300 DPI, with its pixels untouched: every byte
// is copied except the fields that declare a resolution.

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "check/core/retag/retag_error.hpp"

namespace korvane {

using RetagResult = std::variant<std::vector<std::uint8_t>, RetagError>;

// Dispatches on the file's signature to the JPEG or the PNG retag (jpeg_retag.hpp,
// png_retag.hpp); any other format fails with UnsupportedFormat.
RetagResult retag_to_300dpi(std::span<const std::uint8_t> bytes);

}  // namespace korvane
