#pragma once
// The functions through which a conversion makes its new file, gathered in one table so
// that a test can put a faulty one in (a retag that leaves 72 DPI, an encoder that writes
// another size) and see that the check of the written file refuses what it made.
// Production code never changes the table.

#include <cstdint>
#include <optional>
#include <span>

#include "core/formats/file_pieces.hpp"
#include "core/retag/retag.hpp"

#ifdef KORVANE_CORE_CODECS
#include "core/codecs/jpeg_encode.hpp"
#include "core/codecs/png_encode.hpp"
#include "core/codecs/tiff_encode.hpp"
#endif

namespace korvane::conversion_makers {

struct Table {
    RetagPieces (*retag)(std::span<const std::uint8_t> bytes);
    // A TIFF's or a BMP's, read where its headers lie (retag.hpp).
    RetagPieces (*retag_file)(const FilePieces& file);
#ifdef KORVANE_CORE_CODECS
    std::optional<ConversionFailure> (*encode_jpeg)(RowSource& rows, std::span<const JpegProfileSegment> segments,
                                                    const ByteSink& sink, const BandProgress& progress,
                                                    const JpegStrips& strips);
    std::optional<ConversionFailure> (*encode_png)(RowSource& rows, std::span<const PngProfileChunk> chunks,
                                                   const ByteSink& sink, const BandProgress& progress,
                                                   const PngBands& bands);
    TiffHeadResult (*encode_tiff)(RowSource& rows, const TiffProfileTags& tags, const TiffOutput& out,
                                  const BandProgress& progress, const TiffStrips& strips);
#endif
};

// The functions in use; the real ones unless a test has swapped some.
Table& table();

// The real functions, for a test's replacement to hand on to.
const Table& real();

}  // namespace korvane::conversion_makers
