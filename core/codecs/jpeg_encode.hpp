#pragma once
// JPEG at the quality a print shop needs: quality 100, no chroma subsampling, Huffman
// tables made for the picture, written as the rows come.

#include <cstddef>
#include <optional>
#include <span>

#include "core/codecs/profile_blocks.hpp"
#include "core/codecs/raster.hpp"

namespace korvane {

// How much of the picture the counting pass may keep for the encoding pass: at most
// `keep_bytes` of strips' rows, the last strips of the picture, which the encoding pass
// then takes from memory instead of reading them from the source again.
struct JpegStrips {
    std::size_t keep_bytes = std::size_t{48} << 20;
};

// Encodes `rows` (8-bit Grey, Rgb or Cmyk) as a baseline JPEG into `sink`: quality 100
// (every quantiser 1), all components at full resolution (4:4:4), grey as one component,
// Cmyk as four with an Adobe APP14 marker. The Huffman tables are the optimal ones for
// this picture: a first pass over the rows counts the symbols, the second encodes. The
// rows are read once where the first pass may keep them all (`strips`); else the rows
// not kept are read again, from the top after restart(), or strip by strip where the
// source can (RowSource::strip). A JFIF APP0 declaring 300 x 300 dots per inch comes
// first (not for Cmyk, where JFIF would name the wrong colour space; its resolution must
// come in `segments`), then `segments` in order. Memory: the strips in flight, the kept
// ones and libjpeg's per-row state, never more of the picture. `progress` hears 0 to 1
// over both passes. Fails with EncodeFailed for another layout or a segment over 65533
// bytes, Cancelled, CannotWrite when `sink` refused, or the failure `rows` gave.
std::optional<ConversionFailure> encode_jpeg(RowSource& rows, std::span<const JpegProfileSegment> segments,
                                             const ByteSink& sink, const BandProgress& progress,
                                             const JpegStrips& strips = {});

}  // namespace korvane
