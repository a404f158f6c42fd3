/*
 * Rewrites the shortest scientific text from std::to_chars as plain decimal or exponent form. The
 * text is split into sign, bare digits and a power of ten, and that exponent alone picks the
 * layout. Digits are only moved or padded with zeros, never rounded again, so the result still
 * reads back as the same double.
 */
#include "core/measure/decimal_format.hpp"

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace korvane {

std::string format_decimal(double value) {
    // The shortest digits that read back as `value`, in scientific form: "-2.117e+01".
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (error != std::errc{}) return {};
    const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    const auto e = scientific.find('e');
    if (e == std::string_view::npos) return std::string(scientific);  // "inf", "nan"

    const bool negative = scientific.front() == '-';
    // A double's shortest form has at most 17 significant digits, so 32 places are enough.
    char digit_buffer[32];
    std::size_t count = 0;
    for (char c : scientific.substr(0, e))
        if (c >= '0' && c <= '9') digit_buffer[count++] = c;
    const std::string_view digits(digit_buffer, count);
    // value = d.ddd * 10^exponent; to_chars writes the exponent's sign always.
    const std::string_view exponent_text = scientific.substr(e + 2);
    int exponent = 0;
    // from_chars accepts no leading plus, so the sign is skipped above and applied below.
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    if (scientific[e + 1] == '-') exponent = -exponent;

    std::string out;
    out.reserve(40);
    if (negative) out += '-';
    if (exponent < -4 || exponent >= 16) {
        out += digits.front();
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += exponent < 0 ? "e-" : "e+";
        const int magnitude = std::abs(exponent);
        if (magnitude < 10) out += '0';
        out += std::to_string(magnitude);
    } else if (exponent < 0) {
        out += "0.";
        // 2.5e-04 has exponent -4: three zeros go before the digits, giving 0.00025.
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        // Digits before the point: 2.117e+01 gives 2, so 21.17; 3e+02 gives 3, so 300.0.
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            out += digits;
            out.append(whole - digits.size(), '0');
            out += ".0";
        } else {
            out += digits.substr(0, whole);
            out += '.';
            out += digits.substr(whole);
        }
    }
    return out;
}

}  // namespace korvane
