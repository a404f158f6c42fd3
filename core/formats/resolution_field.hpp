#pragma once
// Makes the ResolutionField of a field from the numbers it stores.

#include <cstdint>
#include <string>

#include "core/formats/image_info.hpp"
#include "core/formats/metric_resolution.hpp"

namespace korvane {

// One axis as stored: numerator / denominator dots per unit (denominator not 0).
struct StoredRatio {
    std::uint64_t numerator = 0;
    std::uint64_t denominator = 1;
};

// One axis of a field: its number as the file stores it, in the form --details shows
// ("300", "300/1", "-72", "72.5"), and the DPI it counts as.
struct StoredAxis {
    std::string text;
    Dpi dpi;
};

// The axis storing `r` in `unit`, converted by dpi_from_stored(); its text is "n/d" when
// `as_ratio`, else "n" (the denominator is 1 or implied).
StoredAxis ratio_axis(StoredRatio r, StoredUnit unit, bool as_ratio);

// The field of `kind` with the axes `x` and `y` stored in `unit`; its `stored` text is
// "X x Y UNIT": "300/1 x 300/1 pro Zoll", "11811 x 11811 pro Meter", "-72 x -72 pro Zoll".
ResolutionField stored_field(FieldKind kind, StoredAxis x, StoredAxis y, StoredUnit unit);

// The same for two ratios, both in the form `as_ratio` says.
ResolutionField stored_field(FieldKind kind, StoredRatio x, StoredRatio y, StoredUnit unit, bool as_ratio);

}  // namespace korvane
