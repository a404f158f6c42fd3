#pragma once
// The check a written file must pass before it may replace anything.

#include <cstdint>
#include <span>

namespace korvane {

// True when `bytes` read as an image of `width` x `height` pixels in which every field
// that declares a resolution says exactly 300 (whole) on both axes, and there is at
// least one such field.
bool declares_300dpi(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height);

}  // namespace korvane
