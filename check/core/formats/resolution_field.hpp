#pragma once
// Makes the ResolutionField of a field from the numbers it stores.

#include <cstdint>

#include "check/core/formats/image_info.hpp"
#include "check/core/formats/metric_resolution.hpp"

namespace korvane {

// One axis as stored: numerator / denominator dots per unit (denominator not 0).
struct StoredRatio {
    std::uint64_t numerator = 0;
    std::uint64_t denominator = 1;
};

// The field of `kind` storing `x` and `y` in `unit`, converted by dpi_from_stored(). Its
// `stored` text shows each axis as "n/d" when `as_ratio`, else as "n" (the denominator is 1
// or implied), then the unit: "300/1 x 300/1 pro Zoll", "11811 x 11811 pro Meter".
ResolutionField stored_field(FieldKind kind, StoredRatio x, StoredRatio y, StoredUnit unit, bool as_ratio);

}  // namespace korvane
