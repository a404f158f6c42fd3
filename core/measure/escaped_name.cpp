/*
 * Copies a name from front to back, passing printable ASCII and valid UTF-8 through and escaping
 * the rest. Bytes from 0x80 up are measured as a UTF-8 sequence first, which decides whether they
 * are copied whole or written in octal; lower bytes are handled one at a time.
 */
#include "core/measure/escaped_name.hpp"

#include <cstdint>

namespace korvane {
namespace {

// Always writes three digits, so a digit that follows in the name cannot be taken for part of the
// escape: 0x1B gives 0, 3, 3.
void octal(std::string& out, std::uint8_t byte) {
    out += '\\';
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

// The length of the valid UTF-8 sequence at the start of `rest`, or 0.
std::size_t utf8_length(std::string_view rest) {
    // `rest` must not be empty, as its first byte is read unchecked.
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(rest[i]); };
    const std::uint8_t lead = at(0);
    std::size_t length = 0;
    std::uint32_t code = 0;
    // C0 and C1 could only start overlong forms, and F5 upwards only codes past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1FU;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0FU;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07U;
    else return 0;
    if (rest.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((at(i) & 0xC0U) != 0x80U) return 0;
        code = (code << 6) | (at(i) & 0x3FU);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, ED A0 80 to the
    // surrogate D800.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF) return 0;
    return length;
}

}  // namespace

std::string escaped_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const auto byte = static_cast<std::uint8_t>(name[i]);
        if (byte >= 0x80) {
            const std::size_t length = utf8_length(name.substr(i));
            // U+0080 to U+009F, C1 controls, which some terminals obey like ESC sequences.
            const bool c1 = length == 2 && byte == 0xC2 && static_cast<std::uint8_t>(name[i + 1]) < 0xA0;
            if (length == 0 || c1) {
                // An invalid byte is escaped alone and the scan resumes right after it, so a valid
                // character behind it survives. A C1 control has both bytes escaped: C2 85 becomes
                // \302\205.
                for (std::size_t k = 0; k < (length == 0 ? 1 : length); ++k) octal(out, static_cast<std::uint8_t>(name[i + k]));
                i += length == 0 ? 1 : length;
            } else {
                out.append(name.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (byte) {
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\v': out += "\\v"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
#ifndef _WIN32
            case '\\': out += "\\\\"; break;
#endif
            default:
                if (byte < 0x20 || byte == 0x7F) octal(out, byte);
                else out += static_cast<char>(byte);
        }
        ++i;
    }
    return out;
}

}  // namespace korvane
