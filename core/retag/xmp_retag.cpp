#include "core/retag/xmp_retag.hpp"

#include <string>
#include <utility>

#include "core/formats/xmp_properties.hpp"

namespace korvane {
namespace {

// Replaces the value of every attribute or element `name` in `text` with `value`. The new
// text is put together from the pieces (the values come in order and apart), which also
// keeps GCC 12's false -Wrestrict on std::string::replace out of a Release build.
void replace_property(std::string& text, const std::string& name, std::string_view value) {
    const auto values = xmp_property_values(text, name);
    if (values.empty()) return;
    std::string out;
    out.reserve(text.size() + values.size() * value.size());
    std::size_t from = 0;
    for (const XmpValue& v : values) {
        out.append(text, from, v.begin - from);
        out.append(value);
        from = v.end;
    }
    out.append(text, from);
    text = std::move(out);
}

}  // namespace

std::string retag_xmp(std::string_view packet, XmpUnit unit) {
    std::string text(packet);
    for (const auto& [uri, usual] : {std::pair{xmp_tiff_namespace, "tiff"}, std::pair{xmp_exif_namespace, "exif"}}) {
        for (const std::string& prefix : xmp_prefixes(packet, uri, usual)) {
            // Without a unit, readers take the values per inch, whatever the unit asked for.
            const bool inch = unit == XmpUnit::Inch || xmp_property_values(text, prefix + ":ResolutionUnit").empty();
            replace_property(text, prefix + ":XResolution", inch ? "300/1" : "11811/100");
            replace_property(text, prefix + ":YResolution", inch ? "300/1" : "11811/100");
            replace_property(text, prefix + ":ResolutionUnit", inch ? "2" : "3");
        }
    }
    return text;
}

}  // namespace korvane
