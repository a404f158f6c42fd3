#pragma once
// Turns a resolution as a file stores it (a ratio, in some unit) into dots per inch.

#include <cstdint>

#include "core/formats/image_info.hpp"

namespace korvane {

enum class StoredUnit { Inch, Centimetre, Metre };

// The resolution `numerator` / `denominator` dots per `unit`, in DPI. Both at most 2^32;
// `denominator` not 0.
// - Inch: as stored: whole when the denominator divides the numerator, else the double
//   nearest the ratio (299999/1000 -> 299.999).
// - Centimetre, metre: the whole DPI N nearest the exact value whenever the stored
//   numerator is N's exact encoding in the unit with the stored denominator, rounded down
//   or up (less than 1 from it), as writers round or cut off: 11811 and 11812 per metre
//   -> 300, 2834 and 2835 -> 72, 118 per cm -> 300, 11811/100 and 11812/100 per cm ->
//   300; otherwise the double nearest the exact value (11810 per metre -> 299.974...).
//   Exact integer arithmetic: 1 inch = 127/5000 m.
Dpi dpi_from_stored(std::uint64_t numerator, std::uint64_t denominator, StoredUnit unit);

}  // namespace korvane
