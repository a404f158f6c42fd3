#pragma once
// Rewrites the resolution properties of an XMP packet to 300 x 300 DPI.

#include <string>
#include <string_view>

namespace korvane {

// The unit the packet is to say 300 DPI in: inch ("300/1", unit "2"), or centimetre
// ("11811/100", unit "3") for a PNG, whose pHYs holds 11811 per metre: ImageMagick takes
// a PNG's density from pHYs and its unit from the XMP's tiff:ResolutionUnit, so an XMP
// saying inches would make it read 118.11 DPI.
enum class XmpUnit { Inch, Centimetre };

// Every XResolution and YResolution of the TIFF and the Exif namespace becomes 300 DPI and
// every ResolutionUnit of them the unit, written as attributes or as elements, under whatever
// prefix the packet binds to each namespace. A prefix with no ResolutionUnit in the packet
// says 300 per inch, which readers take its values in. Properties that are absent are not
// added.
std::string retag_xmp(std::string_view packet, XmpUnit unit = XmpUnit::Inch);

}  // namespace korvane
