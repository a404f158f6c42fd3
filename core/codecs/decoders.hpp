#pragma once
// Every format the engine reads, decoded row by row with the library made for it
// (libjpeg-turbo, libpng, libtiff, libwebp, giflib; BMP by the engine itself), in the
// layout the target format can hold: what it cannot hold is judged from the file's own
// header and, where the header cannot tell, from its pixels as they pass.

#include <cstdint>
#include <memory>
#include <span>
#include <variant>

#include "core/codecs/raster.hpp"
#include "core/formats/image_info.hpp"
#include "core/io/byte_source.hpp"

namespace korvane {

using RowSourceResult = std::variant<std::unique_ptr<RowSource>, ConversionFailure>;

// The largest picture converted, as the bytes of its samples decoded as stored: a small
// file that claims a huge one (a decompression bomb) would write for hours. It is also
// the most memory a picture that must be held whole (an interlaced PNG) may take.
inline constexpr std::int64_t decoded_limit_bytes = std::int64_t{1} << 30;

// What the rows a decoder hands on may hold, as the target holds it (see
// conversion/target_capacity.hpp): what it cannot hold is turned into what it can where
// nothing is lost but depth, and refused otherwise.
struct RowLimits {
    bool sixteen_bits = false;  // 16-bit samples stay; else rounded to 8 bits
    bool alpha = false;         // an alpha channel stays (a colour key becomes one); else it is
                                // dropped while every pixel is opaque, and the first that is not
                                // refuses with JpegCannotHoldTransparency
    bool cmyk = false;          // CMYK stays; else refused with PngCannotHoldCmyk
    bool grey_as_rgb = false;   // grey becomes RGB with R = G = B (its profile describes RGB)
};

// A JPEG's rows: one grey channel, RGB (YCbCr and Adobe RGB alike) or, where `limits`
// allow, CMYK (YCCK too) as a JPEG with an Adobe marker stores it (a frame without that
// marker is taken as ink amounts and inverted to that form), 8 bits. Refuses a CMYK or
// YCCK frame that `limits` do not allow (PngCannotHoldCmyk), a picture over
// decoded_limit_bytes (SourceTooLarge) and a file libjpeg cannot start on (DecodeFailed).
// `file` must stay alive and unchanged while the rows are read (it is read a piece at a
// time, as they are; the bytes of a span are read as a source of their own); its scans
// must have been checked to reach EOI (libjpeg fills missing rows with grey).
RowSourceResult jpeg_rows(ByteSource& file, const RowLimits& limits);
RowSourceResult jpeg_rows(std::span<const std::uint8_t> file, const RowLimits& limits);

// A PNG's rows in `limits`: grey of 1, 2 or 4 bits becomes 8-bit grey, a palette RGB, or
// grey where every entry is grey (unless grey_as_rgb); 16 bits stay or are rounded to 8;
// an alpha channel or a colour key (tRNS) stays as an alpha channel or is dropped as
// long as every pixel read is fully opaque (the first one that is not fails the rows with
// JpegCannotHoldTransparency, so a palette entry that is transparent refuses only when a
// pixel uses it). An interlaced PNG is decoded whole on the first read. Refuses a picture
// over decoded_limit_bytes (SourceTooLarge). `file`: as for jpeg_rows, its chunk lengths
// and its critical chunks' CRCs checked (libpng does not check them again).
// `reader`: who inflates and unfilters the image data. Own: the engine's own reader on
// zlib (PngRowInflater) where the layout allows (not interlaced, 8 bits per sample, grey,
// grey and alpha, RGB or RGBA, no colour key kept, no grey made RGB; libpng still reads
// the chunks before the image data), and libpng elsewhere; its rows can be read again a
// strip at a time, all at once (RowSource::strip). Libpng: libpng for every picture.
enum class PngRowReader { Own, Libpng };
RowSourceResult png_rows(ByteSource& file, const RowLimits& limits, PngRowReader reader = PngRowReader::Own);
RowSourceResult png_rows(std::span<const std::uint8_t> file, const RowLimits& limits,
                         PngRowReader reader = PngRowReader::Own);

// Rows as a file stores them (see stored_rows.hpp) in `limits`: 16 bits stay or are
// rounded to 8, grey and colour alike; an alpha channel stays or is dropped as long as
// every pixel read is fully opaque (the first one that is not fails the rows with
// JpegCannotHoldTransparency); CMYK stays or is refused (PngCannotHoldCmyk), its alpha
// always dropped as long as every pixel is opaque (CmykTransparencyOnlyInTiff at the first
// that is not); grey becomes RGB with R = G = B where `limits` say so.
RowSourceResult rows_for_target(std::unique_ptr<RowSource> rows, const RowLimits& limits);

// The picture of `file`, whose headers read as `format`, decoded in `limits` by the
// decoder made for its format: jpeg_rows, png_rows, or those of stored_rows.hpp through
// rows_for_target.
RowSourceResult picture_rows(ByteSource& file, Format format, const RowLimits& limits);
RowSourceResult picture_rows(std::span<const std::uint8_t> file, Format format, const RowLimits& limits);

}  // namespace korvane
