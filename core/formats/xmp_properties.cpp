/*
 * Scans XMP text by plain substring search, without parsing the XML. One search walks backwards
 * from each occurrence of a namespace URI to the prefix declared for it; the other walks forwards
 * from each occurrence of a prefixed name to its value. Values come back as offsets into the text,
 * so a caller can read them or replace them in place.
 */
#include "core/formats/xmp_properties.hpp"

#include <algorithm>

namespace korvane {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

}  // namespace

std::vector<std::string> xmp_prefixes(std::string_view text, std::string_view namespace_uri, std::string_view usual) {
    std::vector<std::string> prefixes{std::string(usual)};
    for (std::size_t at = text.find(namespace_uri); at != std::string_view::npos;
         at = text.find(namespace_uri, at + 1)) {
        std::size_t p = at;
        // The URI must open a quoted value; p == 0 is tested first so that text[p - 1] exists.
        if (p == 0 || (text[p - 1] != '"' && text[p - 1] != '\'')) {
            continue;
        }
        const std::size_t after = at + namespace_uri.size();
        if (after >= text.size() || text[after] != text[p - 1]) continue;  // the URI goes on
        --p;
        while (p > 0 && is_space(text[p - 1])) --p;
        if (p == 0 || text[p - 1] != '=') continue;
        --p;
        while (p > 0 && is_space(text[p - 1])) --p;
        const std::size_t name_end = p;
        while (p > 0 && is_name_char(text[p - 1])) --p;
        constexpr std::string_view xmlns = "xmlns:";
        // A default xmlns="URI" binds no prefix and is skipped here. The size test keeps p -
        // xmlns.size() from wrapping below zero.
        if (name_end == p || p < xmlns.size() || text.substr(p - xmlns.size(), xmlns.size()) != xmlns) continue;
        std::string prefix(text.substr(p, name_end - p));
        if (std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end()) prefixes.push_back(std::move(prefix));
    }
    return prefixes;
}

std::vector<std::string> xmp_tiff_prefixes(std::string_view text) { return xmp_prefixes(text, xmp_tiff_namespace, "tiff"); }

std::vector<XmpValue> xmp_property_values(std::string_view text, std::string_view name) {
    std::vector<XmpValue> values;
    std::size_t at = text.find(name);
    while (at != std::string_view::npos) {
        const std::size_t after = at + name.size();
        // A closing tag has a slash before the name, so it is not taken for a second element.
        const bool starts_clean = at > 0 && (is_space(text[at - 1]) || text[at - 1] == '<');
        const bool ends_clean = after < text.size() && !is_name_char(text[after]) && text[after] != ':';
        std::size_t next = after;
        if (starts_clean && ends_clean && text[at - 1] == '<') {
            // Element form: <tiff:XResolution>72/1</tiff:XResolution>
            std::size_t open = after;
            while (open < text.size() && text[open] != '>') ++open;
            const std::size_t close = open < text.size() ? text.find('<', open + 1) : std::string_view::npos;
            // In <tiff:XResolution>72/1</tiff:XResolution> the name starts at 1, open is 17 and
            // the value is [18, 22). A self-closing tag holds no text and gives no value.
            if (close != std::string_view::npos && text[open - 1] != '/') {
                values.push_back({open + 1, close});
                next = close;
            }
        } else if (starts_clean && ends_clean) {
            // Attribute form: tiff:XResolution="72/1"
            std::size_t p = after;
            while (p < text.size() && is_space(text[p])) ++p;
            if (p < text.size() && text[p] == '=') {
                ++p;
                while (p < text.size() && is_space(text[p])) ++p;
                if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
                    const std::size_t close = text.find(text[p], p + 1);
                    if (close != std::string_view::npos) {
                        values.push_back({p + 1, close});
                        // Going on from the closing quote keeps the same name inside the value
                        // from matching.
                        next = close;
                    }
                }
            }
        }
        at = text.find(name, next);
    }
    return values;
}

}  // namespace korvane
