#pragma once
// Finds the resolution properties of an XMP packet, written as attributes
// (tiff:XResolution="72/1") or as elements (<tiff:XResolution>72/1</tiff:XResolution>),
// under whatever prefix the packet binds to their namespace. Read by the PNG reader,
// rewritten by the retag: one finder for both.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The namespaces readers show resolution properties in: TIFF's, where they belong, and
// Exif's, where some writers copy them (ExifTool shows both).
inline constexpr std::string_view xmp_tiff_namespace = "http://ns.adobe.com/tiff/1.0/";
inline constexpr std::string_view xmp_exif_namespace = "http://ns.adobe.com/exif/1.0/";

// The prefixes bound to `namespace_uri` by xmlns:PREFIX="URI" (the whole value, so that
// ".../exif/1.0/aux/" is not Exif's); `usual` ("tiff", "exif") is always among them, first,
// since that is what readers that do not resolve namespaces look for.
std::vector<std::string> xmp_prefixes(std::string_view packet, std::string_view namespace_uri, std::string_view usual);

// xmp_prefixes() of the TIFF namespace, "tiff" first.
std::vector<std::string> xmp_tiff_prefixes(std::string_view packet);

// Where each value of the attribute or element `name` ("tiff:XResolution") stands in
// `packet`, in order: [begin, end) of the text between the quotes or between the tags.
struct XmpValue {
    std::size_t begin = 0;
    std::size_t end = 0;
};
std::vector<XmpValue> xmp_property_values(std::string_view packet, std::string_view name);

}  // namespace korvane
