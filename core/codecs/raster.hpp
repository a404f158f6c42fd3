#pragma once
// Pixels on their way from a decoder to an encoder: a picture read top to bottom, a band
// of rows at a time, so that no more of it is held than the band.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "core/codecs/conversion_failure.hpp"

namespace korvane {

// How a row stores its pixels: the channels of each pixel, one after another, each of
// `bits` (8, or 16 big-endian as PNG stores them). Cmyk is four channels as a JPEG
// with an Adobe marker stores them; CmykAlpha the same and an unassociated alpha, as a
// TIFF stores it (no encoder writes it: the TIFF it comes from is rewritten losslessly).
enum class Channels : std::uint8_t { Grey = 1, GreyAlpha = 2, Rgb = 3, Rgba = 4, Cmyk = 5, CmykAlpha = 6 };

struct PixelLayout {
    Channels channels = Channels::Rgb;
    int bits = 8;

    friend bool operator==(const PixelLayout&, const PixelLayout&) = default;
};

inline int channel_count(Channels c) {
    return c == Channels::Cmyk ? 4 : c == Channels::CmykAlpha ? 5 : static_cast<int>(c);
}
inline std::size_t bytes_per_pixel(PixelLayout layout) {
    return static_cast<std::size_t>(channel_count(layout.channels)) * static_cast<std::size_t>(layout.bits / 8);
}

// A decoded picture read row by row from the top. The rows come in the layout the
// source chose for the target (see the decoders), `width` pixels each, rows packed
// without padding.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    virtual PixelLayout layout() const = 0;
    // Fills `out` (count * row_bytes()) with the next `count` rows. A failure (data that
    // do not decode, a pixel the target cannot hold) ends the picture.
    virtual std::optional<ConversionFailure> read(std::uint8_t* out, std::uint32_t count) = 0;
    // Goes back to the top row, for an encoder that reads the picture twice.
    virtual std::optional<ConversionFailure> restart() = 0;

    // For an encoder that reads the picture twice, asked before the first read: whether
    // the source keeps, while its rows are read from the top to the end, what it needs to
    // read them again a strip of `strip_rows` at a time, each strip on its own (strip()).
    // False where it cannot; the encoder then reads again from the top after restart().
    virtual bool keep_strip_starts(std::uint32_t strip_rows) {
        (void)strip_rows;
        return false;
    }
    // After the rows were read to the end once with strip starts kept: the `count` rows
    // from `first_row` (a multiple of the strip_rows asked for) as a source of their own,
    // read on any thread while this source and other strips are read; its restart() goes
    // back to `first_row`. Null where the first read did not get there. Throws
    // std::bad_alloc when there is no memory for it.
    virtual std::unique_ptr<RowSource> strip(std::uint32_t first_row, std::uint32_t count) {
        (void)first_row, (void)count;
        return nullptr;
    }

    std::size_t row_bytes() const { return std::size_t{width()} * bytes_per_pixel(layout()); }
};

// Where an encoder's bytes go, in order; false when they could not be taken (the write
// failed), and the encoder then stops.
using ByteSink = std::function<bool(std::span<const std::uint8_t>)>;

// How much of the picture is done, 0 to 1; false cancels (see ConversionProgress).
using BandProgress = std::function<bool(double fraction_done)>;

}  // namespace korvane
