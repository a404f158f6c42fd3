/*
 * Turns the resolution properties of an XMP packet into one resolution field. The prefixes are
 * gathered first, then each property is looked up under them as text, parsed strictly and handed
 * to stored_field(). Anything missing or malformed ends in nullopt, except an absent unit, which
 * has a default.
 */
#include "core/formats/xmp_resolution.hpp"

#include <charconv>
#include <cstdint>

#include "core/formats/resolution_field.hpp"
#include "core/formats/xmp_properties.hpp"

namespace korvane {
namespace {

// The first value of `name` under any of `prefixes` ("XResolution" -> "tiff:XResolution").
std::optional<std::string_view> first_value(std::string_view packet, const std::vector<std::string>& prefixes,
                                            std::string_view name) {
    // Prefix order decides, not position in the packet: a value under an earlier prefix wins over
    // one that stands sooner under a later prefix.
    for (const std::string& prefix : prefixes) {
        const auto values = xmp_property_values(packet, prefix + ":" + std::string(name));
        if (!values.empty()) return packet.substr(values.front().begin, values.front().end - values.front().begin);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> whole_number(std::string_view text) {
    std::uint32_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be digits: "72 ", "+72" and "72.0" fail, and 4294967296 overflows.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return n;
}

struct Parsed {
    StoredRatio ratio;
    bool as_ratio = false;
};

std::optional<Parsed> ratio(std::string_view text) {
    const std::size_t slash = text.find('/');
    const auto numerator = whole_number(text.substr(0, slash));
    if (!numerator) return std::nullopt;
    if (slash == std::string_view::npos) return Parsed{{*numerator, 1}, false};
    // Only the first slash splits, so "72/1/2" leaves "1/2" here and fails.
    const auto denominator = whole_number(text.substr(slash + 1));
    if (!denominator || *denominator == 0) return std::nullopt;
    return Parsed{{*numerator, *denominator}, true};
}

}  // namespace

std::optional<ResolutionField> xmp_resolution(std::string_view packet, FieldKind kind) {
    const auto prefixes = xmp_tiff_prefixes(packet);
    const auto x_text = first_value(packet, prefixes, "XResolution");
    const auto y_text = first_value(packet, prefixes, "YResolution");
    if (!x_text || !y_text) return std::nullopt;
    const auto x = ratio(*x_text), y = ratio(*y_text);
    if (!x || !y) return std::nullopt;
    const auto unit_text = first_value(packet, prefixes, "ResolutionUnit");
    // Only an absent unit means inches; one that is present but unreadable leaves unit empty and
    // is refused below.
    const auto unit = unit_text ? whole_number(*unit_text) : std::optional<std::uint32_t>(2);
    if (!unit || (*unit != 2 && *unit != 3)) return std::nullopt;
    return stored_field(kind, x->ratio, y->ratio, *unit == 2 ? StoredUnit::Inch : StoredUnit::Centimetre,
                        x->as_ratio || y->as_ratio);
}

}  // namespace korvane
