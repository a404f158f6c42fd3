#pragma once
// Finds the TIFF resolution properties of an XMP packet, written as attributes
// (tiff:XResolution="72/1") or as elements (<tiff:XResolution>72/1</tiff:XResolution>),
// under whatever prefix the packet binds to the TIFF namespace. Read by the PNG reader,
// rewritten by the retag: one finder for both.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The prefixes bound to the TIFF namespace by xmlns:PREFIX="http://ns.adobe.com/tiff/1.0/";
// "tiff" is always among them, since that is what readers that do not resolve namespaces
// look for.
std::vector<std::string> xmp_tiff_prefixes(std::string_view packet);

// Where each value of the attribute or element `name` ("tiff:XResolution") stands in
// `packet`, in order: [begin, end) of the text between the quotes or between the tags.
struct XmpValue {
    std::size_t begin = 0;
    std::size_t end = 0;
};
std::vector<XmpValue> xmp_property_values(std::string_view packet, std::string_view name);

}  // namespace korvane
