#include "check/core/measure/rounding.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace korvane {

double round_to_hundredths(double value) {
    if (!std::isfinite(value) || value == 0) return value;
    const double magnitude = std::fabs(value);
    if (magnitude >= 0x1p52) return value;  // already a whole number

    // magnitude = m * 2^-shift exactly, with m < 2^53 (frexp gives [0.5, 1) * 2^exp).
    int exp = 0;
    const double fraction = std::frexp(magnitude, &exp);
    const auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int shift = 53 - exp;  // > 0, since magnitude < 2^52

    // hundredths = round_half_even(m * 100 / 2^shift); m * 100 < 2^60.
    const std::uint64_t scaled = m * 100;
    std::uint64_t hundredths = 0;
    if (shift < 64) {
        hundredths = scaled >> shift;
        const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (hundredths & 1))) ++hundredths;
    }  // else scaled < 2^60 < half: rounds to 0

    // The double nearest the decimal hundredths/100, read back from its digits.
    std::string digits = std::to_string(hundredths);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    digits.insert(digits.size() - 2, 1, '.');
    double result = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), result);
    return std::signbit(value) ? -result : result;
}

}  // namespace korvane
