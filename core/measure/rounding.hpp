#pragma once
// Rounding a print size to the two decimal places the result block shows.

namespace korvane {

// Rounds to two decimal places by the exact value the double holds, an exact half to
// the even digit; returns the double nearest that decimal.
double round_to_hundredths(double value);

}  // namespace korvane
