#pragma once
// Qt's decoders for the formats the engine has no codec for (TIFF, BMP, WebP, GIF): the
// decoded picture's rows go to the engine's JPEG and PNG encoders.

#include <cstdint>
#include <span>
#include <variant>

#include "check/core/conversion/conversion.hpp"

namespace korvane {

// The most memory a decoded picture may take; Qt's own default (128 MB) stops at about
// 6000 x 5600 RGBA.
inline constexpr std::int64_t decode_limit_bytes = std::int64_t{1} << 30;

// Decodes `source` with Qt and hands its rows on in a layout `target` can hold, at the
// stored pixel grid (no orientation applied), with the ICC profile Qt read:
// - for a JPEG: 8-bit grey or RGB; a palette becomes grey where every entry is grey;
//   an alpha channel (or a transparent palette entry) is dropped when every pixel
//   (every pixel that uses the entry) is fully opaque, else JpegCannotHoldTransparency;
//   16 bits become 8, rounded, grey and colour alike;
// - for a PNG or a TIFF: grey stays grey (8 or 16 bits), 16 bits stay 16 bits, alpha stays; a
//   palette becomes RGB, RGBA where a used entry is transparent, or grey.
// Refuses a CMYK or Lab TIFF (TiffColoursNotReadable), an animated GIF or WebP
// (SeveralPictures; a TIFF's pages the engine counts, see holds_several_pictures), and a
// picture over decode_limit_bytes before anything is allocated for it. `info` is the engine's reading of the headers:
// its pixel size decides the limit even where the decoder cannot read the size.
std::variant<DecodedPicture, ConversionFailure> decode_picture(std::span<const std::uint8_t> source,
                                                               const ImageInfo& info, Format target);

}  // namespace korvane
