#pragma once
// TIFF, BMP, WebP and GIF decoded with the library made for each (libtiff, libwebp,
// giflib) or the engine's own reader (BMP), their rows in the layout the file stores:
// grey, grey and alpha, RGB, RGBA, CMYK or CMYK and alpha, 8 bits (1 to 8 stored, scaled to the full
// range) or 16 bits (9 to 16 stored). A palette becomes its colours. rows_for_target()
// turns these rows into what a target can hold.
//
// Each refuses a picture over decoded_limit_bytes before allocating for it
// (SourceTooLarge), and data that do not decode with DecodeFailed (also for layouts no
// target holds: floating-point samples, Lab). `file` must stay alive and
// unchanged while the rows are read; it is read a piece at a time (a span's bytes as a
// source of their own). A palette whose entries are all grey gives grey.

#include <cstdint>
#include <span>

#include "core/codecs/decoders.hpp"

namespace korvane {

// IFD0 of a TIFF (classic or BigTIFF, either byte order): any compression libtiff
// decodes, strips or tiles, either planar configuration, 1 to 16 bits of unsigned
// samples; grey (either polarity), RGB, palette, CMYK (InkSet CMYK, values as an Adobe
// CMYK JPEG stores them: 255 is no ink), YCbCr (as RGB). The first extra sample that
// ExtraSamples names alpha is the alpha channel: unassociated alpha as stored, associated
// alpha (premultiplied) divided out as ImageMagick and libvips do; other extra samples
// are dropped.
RowSourceResult tiff_rows(ByteSource& file);
RowSourceResult tiff_rows(std::span<const std::uint8_t> file);

// A BMP of any header version (core, OS/2 2.x, info, V2 to V5): 1, 4 and 8 bits with a
// palette, RLE4 and RLE8, 16 and 32 bits with any bit fields (5-5-5 without them), 24
// bits, bottom-up or top-down. Channels wider than 8 bits give 16-bit rows; an alpha mask
// (bit fields, or V3 and later headers) gives an alpha channel.
RowSourceResult bmp_rows(ByteSource& file);
RowSourceResult bmp_rows(std::span<const std::uint8_t> file);

// A still WebP (lossy, lossless, with or without alpha) decoded by libwebp: RGB, or RGBA
// where the file says it has alpha. Decoded whole on the first read.
RowSourceResult webp_rows(ByteSource& file);
RowSourceResult webp_rows(std::span<const std::uint8_t> file);

// The first and only picture of a GIF, on its logical screen, decoded by giflib; a second
// picture refuses (SeveralPictures). Pixels the picture leaves uncovered, and those of its
// transparent colour, are transparent (then grey and alpha, or RGBA).
RowSourceResult gif_rows(ByteSource& file);
RowSourceResult gif_rows(std::span<const std::uint8_t> file);

}  // namespace korvane
