#pragma once
// PNG written on every core: the rows are read on a thread of their own and cut into
// bands that are filtered and deflated at once, and the bands joined into one zlib stream
// that any decoder reads.

#include <optional>
#include <span>

#include "core/codecs/profile_blocks.hpp"
#include "core/codecs/raster.hpp"

namespace korvane {

// How the rows are cut up: `threads` workers (0: one per core) and bands of `rows` rows
// (0: as many as keep about 48 MiB in flight, at least one).
struct PngBands {
    unsigned threads = 0;
    std::uint32_t rows = 0;
};

// Encodes `rows` (Grey, GreyAlpha, Rgb or Rgba, 8 or 16 bits) into `sink` as a PNG that
// keeps every value exactly: IHDR, `chunks` in order, pHYs of 11811 x 11811 per metre
// (300 DPI), the image data, IEND. Not interlaced. Each row gets the filter that makes
// its bytes smallest (the sum of their magnitudes, as libpng judges). The bands are
// deflated by the workers `bands` sets, with runs alone or, where samples of the band
// show that LZ77's matches pay, at zlib's level 3; each band ended with a full flush, so
// that the pieces, in order, are one deflate stream, closed by the Adler-32 of the whole,
// combined from the bands' own. At most a few bands per worker are held at once (about
// 48 MiB in all, at least a row each). `rows` are read on a thread of the encoder's own
// where the system gives one, never by two threads at once; `sink` and `progress` are
// called on the caller's thread, `progress` with 0 to 1. What the rows throw is thrown
// from here.
// Fails with EncodeFailed for another layout, Cancelled, CannotWrite when `sink`
// refused, or the failure `rows` gave.
std::optional<ConversionFailure> encode_png(RowSource& rows, std::span<const PngProfileChunk> chunks,
                                            const ByteSink& sink, const BandProgress& progress,
                                            const PngBands& bands = {});

}  // namespace korvane
