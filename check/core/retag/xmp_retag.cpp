/*
 * Rewrites resolution values in a copy of the packet, prefix by prefix; each replacement searches
 * the text anew, since the one before may have shifted offsets.
 */
#include "check/core/retag/xmp_retag.hpp"

#include "check/core/formats/xmp_properties.hpp"

namespace korvane {
namespace {

// Replaces the value of every attribute or element `name` in `text` with `value`.
void replace_property(std::string& text, const std::string& name, std::string_view value) {
    const auto values = xmp_property_values(text, name);
    // Back to front, so a value of another length does not shift the offsets still to be used.
    for (auto it = values.rbegin(); it != values.rend(); ++it) text.replace(it->begin, it->end - it->begin, value);
}

}  // namespace

std::string retag_xmp(std::string_view packet, XmpUnit unit) {
    const bool inch = unit == XmpUnit::Inch;
    std::string text(packet);
    for (const std::string& prefix : xmp_tiff_prefixes(packet)) {
        // 11811/100 is 118.11 per centimetre, times 2.54 about 300 per inch; TIFF unit 3 is the
        // centimetre, 2 the inch.
        replace_property(text, prefix + ":XResolution", inch ? "300/1" : "11811/100");
        replace_property(text, prefix + ":YResolution", inch ? "300/1" : "11811/100");
        replace_property(text, prefix + ":ResolutionUnit", inch ? "2" : "3");
    }
    return text;
}

}  // namespace korvane
