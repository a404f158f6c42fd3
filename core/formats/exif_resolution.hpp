#pragma once
// The resolution that TIFF data declares in IFD0, for TIFF files and for Exif.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "core/formats/image_header.hpp"
#include "core/formats/image_info.hpp"
#include "core/formats/tiff_ifd.hpp"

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

// XResolution and YResolution of `ifd0` with its ResolutionUnit (2 inch when absent, 3
// centimetre; 1 and any other unit, or one that is no whole number, declare nothing). Each
// axis is the first value of its entry, of any numeric type, as its value: BYTE, SHORT,
// LONG and their signed kinds as whole numbers, RATIONAL and SRATIONAL as ratios (-72/-1 is
// 72), FLOAT and DOUBLE as reals. A value that is negative or zero declares 0 DPI, and so
// does a real finer than 2^-32 DPI, below anything a ratio of 32-bit numbers says. Declares
// nothing when either axis is missing, is of no numeric type, holds no value, is a ratio
// with a denominator of 0 or a real that is not finite. Damaged when a value the rule needs
// lies outside the data. The field's `stored` text shows each axis as stored ("-72",
// "300/1", "72.5").
FieldResult ifd_resolution(const TiffData& tiff, const Ifd& ifd0, FieldKind kind);

// The same for an Exif payload (TIFF data, optionally after "Exif\0\0"): Damaged when it
// is no TIFF data, or its IFD chain runs past the end or loops.
FieldResult exif_resolution(std::span<const std::uint8_t> payload);

}  // namespace korvane
