/*
 * Looks up a target's row limits in a small table and adds the caller's grey-to-RGB choice.
 */
#include "core/conversion/target_capacity.hpp"

#include <array>
#include <utility>

namespace korvane {
namespace {

// sixteen_bits, alpha, cmyk for each target.
constexpr std::array<std::pair<Format, RowLimits>, 3> capacities{{
    {Format::Jpeg, {false, false, true, false}},
    {Format::Png, {true, true, false, false}},
    {Format::Tiff, {true, true, true, false}},
}};

}  // namespace

RowLimits row_limits(Format target, bool rgb_profile) {
    RowLimits limits;
    for (const auto& [format, capacity] : capacities) {
        if (format == target) limits = capacity;
    }
    // Set after the loop, because copying a table row overwrites the whole struct, this flag
    // included.
    limits.grey_as_rgb = rgb_profile;
    return limits;
}

}  // namespace korvane
