#include "core/measure/rounding.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace korvane {

double round_to_hundredths(double value) {
    if (!std::isfinite(value)) return value;
    // to_chars with a precision writes the decimal nearest the exact binary value, an
    // exact half to the even digit; from_chars reads back the double nearest that
    // decimal. The longest it can write: 309 digits, the sign, the point and two places.
    char digits[320];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
    if (error != std::errc{}) return value;  // cannot happen for a finite double
    double result = 0;
    std::from_chars(digits, end, result);
    return result;
}

}  // namespace korvane
