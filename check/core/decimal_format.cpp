// format_decimal: the shortest round-trip digits, laid out locale-free.
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

#include "check/core/block_texts.hpp"

namespace korvane {

std::string format_decimal(double value) {
    // The shortest digits that read back as `value`, in scientific form: "-2.117e+01".
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (error != std::errc{}) return {};
    const std::string scientific(buffer, end);
    const auto e = scientific.find('e');
    if (e == std::string::npos) return scientific;  // "inf", "nan"

    std::string sign, digits;
    for (char c : scientific.substr(0, e)) {
        if (c == '-') sign = "-";
        else if (c != '.') digits += c;
    }
    const int exponent = std::atoi(scientific.c_str() + e + 1);  // value = d.ddd * 10^exponent

    // Exponents from -4 to 15 are written out in full; others keep an exponent of at least two
    // digits: 1e16 gives "1e+16", 0.00001 gives "1e-05".
    if (exponent < -4 || exponent >= 16) {
        std::string out = sign + digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        const std::string magnitude = std::to_string(std::abs(exponent));
        return out + (exponent < 0 ? "e-" : "e+") + (magnitude.size() < 2 ? "0" : "") + magnitude;
    }
    // 0.00123 has digits "123" and exponent -3, so two zeros go between the point and the digits.
    if (exponent < 0) return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    // 300 has the one digit "3" and exponent 2: whole is 3, two zeros are added and the result is
    // "300.0".
    if (digits.size() <= whole) return sign + digits + std::string(whole - digits.size(), '0') + ".0";
    // More digits than whole places remain here, so the fraction is never empty: "2117" with
    // exponent 1 gives "21.17".
    return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

}  // namespace korvane
