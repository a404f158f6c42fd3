#pragma once
// XMP packets that tests put into files whose resolution they rewrite.

#include <string_view>

namespace korvane::test {

// tiff:XResolution and tiff:YResolution 72/1 per inch (tiff:ResolutionUnit 2).
inline constexpr std::string_view xmp_72_per_inch =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:XResolution=\"72/1\" "
    "tiff:YResolution=\"72/1\" tiff:ResolutionUnit=\"2\"/></rdf:RDF></x:xmpmeta>";

}  // namespace korvane::test
