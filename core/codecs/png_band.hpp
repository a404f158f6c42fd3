#pragma once
// One band of a PNG's rows made into a piece of the image data's deflate stream, on a
// worker: the rows filtered, the band deflated on its own and ended so that the pieces of
// all the bands, in order, are one stream.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <zlib.h>

namespace korvane {

// zlib's deflater with one strategy, made once for a band's buffers and reset for each use.
class Deflater {
public:
    explicit Deflater(int strategy);
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Deflates `in` into `out` (grown as needed), ended with `flush`; the bytes made, or
    // nullopt where zlib failed.
    std::optional<std::size_t> run(std::span<const std::uint8_t> in, int flush, std::vector<std::uint8_t>& out);

private:
    z_stream z_{};
    bool made_ = false;
};

// zlib's raw inflater, made once for a band's buffers and reset for each use.
class Inflater {
public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Whether `deflated`, a piece of raw deflate stream that refers to nothing before it,
    // inflates to exactly `expected`: ending with the final block where `last`, else
    // byte-aligned with the stream going on. `scratch` holds a piece of the output at a time.
    bool inflates_to(std::span<const std::uint8_t> deflated, std::span<const std::uint8_t> expected, bool last,
                     std::vector<std::uint8_t>& scratch);

private:
    z_stream z_{};
    bool made_ = false;
};

// A band's rows and what becomes of them. The buffers are kept from band to band, so
// that their pages are faulted in once, not for every band.
struct Band {
    std::vector<std::uint8_t> raw;    // the band's rows, unfiltered
    std::vector<std::uint8_t> above;  // the row before the band, zeros for the first
    std::uint32_t rows = 0;
    bool last = false;
    // Filled by compress_band():
    std::vector<std::uint8_t> filtered;  // the first `filtered_size` bytes
    std::size_t filtered_size = 0;
    uLong adler = 1;                     // Adler-32 of those
    std::vector<std::uint8_t> deflated;  // the first `deflated_size` bytes
    std::size_t deflated_size = 0;
    uLong deflated_crc = 0;  // CRC-32 of those
    bool ok = false;
    Deflater matching{Z_DEFAULT_STRATEGY};
    Inflater checking;
    std::vector<std::uint8_t> inflated;  // a piece of what `checking` gives back
    std::vector<std::uint8_t> trial[5];  // a row under each filter
};

// Filters the band's rows of `row_bytes` (pixels of `bpp` bytes), each with the filter
// that makes its bytes smallest (the sum of their magnitudes, as libpng judges), and
// deflates them into a piece of a raw deflate stream: ended with a full flush
// (byte-aligned, no history needed by what follows) or, for the last band, the final
// block. The engine's own coder's piece is inflated again before it is taken (zlib's is
// zlib's): where it does not give back the filtered rows exactly, zlib deflates the band.
// Sets `ok` where zlib did its part.
void compress_band(Band& band, std::size_t row_bytes, std::size_t bpp);

// The CRC-32 of `bytes` on from `crc`, for pieces of any size.
uLong crc_of(std::span<const std::uint8_t> bytes, uLong crc = 0);

}  // namespace korvane
