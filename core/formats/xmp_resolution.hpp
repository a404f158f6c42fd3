#pragma once
// The resolution an XMP packet declares in its TIFF properties.

#include <optional>
#include <string_view>

#include "core/formats/image_info.hpp"

namespace korvane {

// tiff:XResolution and tiff:YResolution ("300/1" or "300") with tiff:ResolutionUnit ("2"
// inch, also when absent; "3" centimetre; any other unit declares nothing), the first of
// each under any prefix bound to the TIFF namespace, as a field of `kind`. nullopt when
// either axis is missing, or a value is no whole number or ratio of whole numbers below
// 2^32, or has a denominator of 0.
std::optional<ResolutionField> xmp_resolution(std::string_view packet, FieldKind kind);

}  // namespace korvane
