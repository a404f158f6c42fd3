#pragma once
// TIFF for print: the picture's channels and depth as they are, deflated with the
// horizontal predictor in strips that every core compresses at once, written as it is
// made, the directory last into the room left for it at the start.

#include <cstddef>
#include <functional>
#include <variant>
#include <vector>

#include "core/codecs/profile_blocks.hpp"
#include "core/codecs/raster.hpp"

namespace korvane {

// How the work is cut up: `threads` workers (0: one per core; fewer where the strips in
// flight would take more than 16 MiB), and strips of `strip_rows` rows (0: about 256 KiB
// of samples each, at least one row).
struct TiffStrips {
    unsigned threads = 0;
    std::uint32_t strip_rows = 0;
};

// Where a TIFF goes: its head (the header and the directories, which list where every
// strip ended up) is known only once the strips are written, so room for it is reserved
// first (false: it could not be) and the strips follow through `write`.
struct TiffOutput {
    std::function<bool(std::size_t head_size)> reserve_head;
    ByteSink write;
};

using TiffHeadResult = std::variant<std::vector<std::uint8_t>, ConversionFailure>;

// Encodes `rows` (Grey, GreyAlpha, Rgb, Rgba or Cmyk, 8 or 16 bits) as a classic TIFF in
// one directory that keeps every value exactly: chunky samples, Compression 8 (zlib
// deflate) with Predictor 2 (horizontal), XResolution and YResolution 300/1 per inch
// (ResolutionUnit 2). Grey is BlackIsZero, Cmyk is Separated with InkSet CMYK (its values
// turned from the inverted form a JPEG's Adobe marker gives back into ink amounts), an
// alpha channel an unassociated ExtraSample, as stored. The header and IFD0 come first,
// then IFD0's values and `tags`' sub-directories, then `tags`' thumbnail and its bytes,
// then the strips, so the first bytes hold every field a reader judges. The file's byte order is that of `tags`; a field of
// `tags` whose tag the image's own fields use is left out.
//
// The strips are deflated as they are read, on `strips.threads` workers at once, and
// written in order through `out.write` after the room `out.reserve_head` was asked for;
// the head that goes into that room is returned (exactly the size reserved). `rows` is
// read once. Memory: a few strips per worker, never the picture. `progress` hears 0 to 1.
// Fails with EncodeFailed for another layout or a file past 4 GiB, Cancelled,
// CannotWrite when `out` refused, or the failure `rows` gave.
TiffHeadResult encode_tiff(RowSource& rows, const TiffProfileTags& tags, const TiffOutput& out,
                           const BandProgress& progress, const TiffStrips& strips = {});

}  // namespace korvane
