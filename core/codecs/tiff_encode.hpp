#pragma once
// TIFF for print: the picture's channels and depth as they are, deflated with the
// horizontal predictor in strips that every core compresses at once, written as it is made.

#include <cstddef>
#include <optional>

#include "core/codecs/profile_blocks.hpp"
#include "core/codecs/raster.hpp"

namespace korvane {

// How the work is cut up: `threads` workers (0: one per core; fewer where the strips in
// flight would take more than 16 MiB), strips of `strip_rows` rows (0: about 256 KiB of
// samples each, at least one row), and at most `keep_bytes` of deflated strips held
// from the first pass (see encode_tiff).
struct TiffStrips {
    unsigned threads = 0;
    std::uint32_t strip_rows = 0;
    std::size_t keep_bytes = std::size_t{8} << 20;
};

// Encodes `rows` (Grey, GreyAlpha, Rgb, Rgba or Cmyk, 8 or 16 bits) into `sink` as a
// classic TIFF in one directory that keeps every value exactly: chunky samples,
// Compression 8 (zlib deflate) with Predictor 2 (horizontal), XResolution and
// YResolution 300/1 per inch (ResolutionUnit 2). Grey is BlackIsZero, Cmyk is Separated
// with InkSet CMYK (its values turned from the inverted form a JPEG's Adobe marker gives
// back into ink amounts), an alpha channel an unassociated ExtraSample, as stored.
// IFD0 comes right after the header, then its values, `tags`' sub-directories, and the
// strips, so the first bytes hold every field a reader judges. The file's byte order
// is that of `tags`; a field of `tags` whose tag the image's own fields use is left out.
//
// Since the directory, which lists every strip's size, comes first and `sink` is
// written in order, the strips are deflated once to learn their sizes (those that fit
// into `strips.keep_bytes` are kept), and the rest again to be written: `rows` is read
// twice (restart() between) unless every strip was kept. Memory: a few strips per
// worker and the kept ones, never the picture. `progress` hears 0 to 1 over both passes.
// Fails with EncodeFailed for another layout or a file past 4 GiB, Cancelled,
// CannotWrite when `sink` refused, or the failure `rows` gave.
std::optional<ConversionFailure> encode_tiff(RowSource& rows, const TiffProfileTags& tags, const ByteSink& sink,
                                             const BandProgress& progress, const TiffStrips& strips = {});

}  // namespace korvane
