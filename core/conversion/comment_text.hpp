#pragma once
// A comment as each target writes it, whatever the source stored after its text.

#include <cstdint>
#include <span>

namespace korvane {

// A comment's bytes without the NULs a C writer left at its end.
inline std::span<const std::uint8_t> without_trailing_nuls(std::span<const std::uint8_t> text) {
    while (!text.empty() && text.back() == 0) text = text.first(text.size() - 1);
    return text;
}

}  // namespace korvane
