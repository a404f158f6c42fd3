#pragma once
// The resolution that TIFF data declares in IFD0, for TIFF files and for Exif.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "check/core/formats/image_header.hpp"
#include "check/core/formats/image_info.hpp"
#include "check/core/formats/tiff_ifd.hpp"

namespace korvane {

// A field that declares (has a value), declares nothing (nullopt), or an error.
using FieldResult = std::variant<std::optional<ResolutionField>, HeaderError>;

// Adds the field that `result` declares, if any, to `info.fields`; returns the error
// when `result` is one.
std::optional<HeaderError> add_field(ImageInfo& info, FieldResult result);

// TIFF data and its IFD0.
struct TiffIfd0 {
    TiffData tiff;
    Ifd ifd0;
};

// Opens TIFF data and reads IFD0 after checking the whole chain of IFDs; nullopt when
// the bytes are no TIFF data, or an IFD of the chain lies past the end or the chain loops.
std::optional<TiffIfd0> read_ifd0(std::span<const std::uint8_t> bytes);

// XResolution and YResolution of `ifd0` (RATIONAL, or SHORT or LONG read as the whole
// number they hold) with its ResolutionUnit (2 inch when absent, 3 centimetre; 1 and any
// other unit declare nothing). Declares nothing when either axis is missing, is of
// another type, holds no value or has a denominator of 0. Damaged when a value the rule
// needs lies outside the data.
FieldResult ifd_resolution(const TiffData& tiff, const Ifd& ifd0, FieldKind kind);

// The same for an Exif payload (TIFF data, optionally after "Exif\0\0"): Damaged when it
// is no TIFF data, or its IFD chain runs past the end or loops.
FieldResult exif_resolution(std::span<const std::uint8_t> payload);

}  // namespace korvane
