#pragma once
// JPEG and PNG decoded row by row with libjpeg-turbo and libpng, in the layout the
// target format can hold: what it cannot hold is judged from the file's own header and,
// where the header cannot tell, from its pixels as they pass.

#include <cstdint>
#include <memory>
#include <span>
#include <variant>

#include "check/core/codecs/raster.hpp"

namespace korvane {

using RowSourceResult = std::variant<std::unique_ptr<RowSource>, ConversionFailure>;

// The largest picture converted, as the bytes of its samples decoded as stored: a small
// file that claims a huge one (a decompression bomb) would write for hours. It is also
// the most memory a picture that must be held whole (an interlaced PNG) may take.
inline constexpr std::int64_t decoded_limit_bytes = std::int64_t{1} << 30;

// A JPEG's rows for a PNG: one grey channel, or RGB (YCbCr and Adobe RGB alike), 8 bits.
// Refuses a CMYK or YCCK frame (PngCannotHoldCmyk), a picture over decoded_limit_bytes
// (SourceTooLarge) and a file libjpeg cannot start on (DecodeFailed). `file` must stay alive and unchanged while the rows are read; its
// scans must have been checked to reach EOI (libjpeg fills missing rows with grey).
RowSourceResult jpeg_rows_for_png(std::span<const std::uint8_t> file);

// A PNG's rows for a JPEG, 8 bits: grey of any depth becomes 8-bit grey (16 bits
// rounded), a palette RGB, or grey where every entry is grey; a colour key (tRNS) or
// an alpha channel is dropped as long as every pixel read is fully opaque, and the first
// one that is not fails the rows with JpegCannotHoldTransparency (so a palette entry
// that is transparent refuses only when a pixel uses it). 16-bit colour is refused from
// the header (JpegCannotHoldDeepColour). An interlaced PNG is decoded whole on the first
// read. Refuses a picture over decoded_limit_bytes (SourceTooLarge). `file`: as for jpeg_rows_for_png,
// its chunk lengths and its critical chunks' CRCs checked (libpng does not check them again).
// `grey`: whether a palette of grey entries becomes grey (BecomesGrey) or stays RGB,
// as where an RGB colour profile describes it.
// `reader`: who inflates and unfilters the image data. Own: the engine's own reader on
// zlib (PngRowInflater) where the layout allows (not interlaced, 8 bits per sample, grey,
// grey and alpha, RGB or RGBA; libpng still reads the chunks before the image data), and
// libpng elsewhere; its rows can be read again a strip at a time, all at once
// (RowSource::strip). Libpng: libpng for every picture.
enum class GreyPalette { BecomesGrey, StaysRgb };
enum class PngRowReader { Own, Libpng };
RowSourceResult png_rows_for_jpeg(std::span<const std::uint8_t> file, GreyPalette grey = GreyPalette::BecomesGrey,
                                  PngRowReader reader = PngRowReader::Own);

}  // namespace korvane
