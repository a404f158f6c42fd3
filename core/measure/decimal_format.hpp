#pragma once
// Numbers as the result block writes them, the same in every locale.

#include <string>

namespace korvane {

// Shortest decimal form that reads back as the same double, at least one digit after
// the point, point as separator in every locale; exponent form with sign and at least
// two digits outside [0.0001, 1e16): 21.0, 8.5, 299.9994, 1e-05, 1e+16.
std::string format_decimal(double value);

}  // namespace korvane
