#pragma once
// Rewrites the resolution properties of an XMP packet to 300 x 300 per inch.

#include <string>
#include <string_view>

namespace korvane {

// Every tiff:XResolution and tiff:YResolution becomes "300/1" and every
// tiff:ResolutionUnit "2", written as attributes or as elements, under whatever prefix
// the packet binds to the TIFF namespace. Properties that are absent are not added.
std::string retag_xmp(std::string_view packet);

}  // namespace korvane
