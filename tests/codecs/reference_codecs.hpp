#pragma once
// Pictures held in memory, and PNG and JPEG files made and read with libpng and libjpeg
// directly, so that the engine's codecs are held against the libraries' own view.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/codecs/jpeg_encode.hpp"
#include "core/codecs/raster.hpp"
#include "tests/support/bytes.hpp"

namespace korvane::test {

// A picture's rows held whole, handed out as a RowSource.
struct Picture {
    std::uint32_t width = 0, height = 0;
    PixelLayout layout;
    Bytes pixels;  // rows packed, 16-bit values big-endian

    std::size_t row_bytes() const { return std::size_t{width} * bytes_per_pixel(layout); }
};

class HeldRows final : public RowSource {
public:
    explicit HeldRows(const Picture& picture) : p_(picture) {}
    std::uint32_t width() const override { return p_.width; }
    std::uint32_t height() const override { return p_.height; }
    PixelLayout layout() const override { return p_.layout; }
    std::optional<ConversionFailure> read(std::uint8_t* out, std::uint32_t count) override;
    std::optional<ConversionFailure> restart() override {
        next_ = 0;
        return std::nullopt;
    }
    // How many rows were handed out, over every read from the top.
    std::uint64_t rows_read() const { return rows_read_; }

private:
    const Picture& p_;
    std::uint32_t next_ = 0;
    std::uint64_t rows_read_ = 0;
};

// A picture whose values vary smoothly, with some noise, as a photo's do; `seed` varies it.
Picture pattern(std::uint32_t width, std::uint32_t height, PixelLayout layout, unsigned seed = 1);
// Every value drawn at random: the hardest picture for any coder.
Picture noise(std::uint32_t width, std::uint32_t height, PixelLayout layout, unsigned seed = 1);

// A PNG as libpng writes it: `samples` packed as PNG stores them for `colour_type` and
// `depth` (palette indices or grey of 1, 2 or 4 bits packed into bytes, rows padded to a
// byte). `palette` is RGB triplets, `trns` the tRNS chunk's data as stored.
struct PngRecipe {
    std::uint32_t width = 0, height = 0;
    int colour_type = 2, depth = 8;
    bool interlaced = false;
    Bytes samples;
    Bytes palette;
    std::optional<Bytes> trns;
    std::optional<Bytes> icc;
};
Bytes libpng_file(const PngRecipe& recipe);

// A PNG decoded by libpng without transforms: the samples as stored, IHDR's facts.
struct PngDecoded {
    std::uint32_t width = 0, height = 0;
    int colour_type = -1, depth = 0;
    Bytes samples;
    std::optional<Bytes> icc;
};
std::optional<PngDecoded> libpng_read(const Bytes& png);

// A JPEG decoded by libjpeg: grey or RGB (or CMYK as stored), and what its header says.
struct JpegDecoded {
    std::uint32_t width = 0, height = 0;
    int components = 0;
    bool progressive = false, adobe = false, jfif = false;
    int density_unit = -1, x_density = 0, y_density = 0;
    std::vector<std::pair<int, int>> sampling;  // h, v per component
    std::vector<int> quantisers_used_max;       // the largest quantiser of each table used
    Bytes samples;
    std::optional<Bytes> icc;
};
std::optional<JpegDecoded> libjpeg_read(const Bytes& jpeg);

// A JPEG as libjpeg writes it from `picture` (8-bit Grey, Rgb or Cmyk) at `quality`,
// with all components at full resolution, `optimise`d Huffman tables, `progressive`, and
// a restart marker every `restart_rows` MCU rows (0: none).
Bytes libjpeg_file(const Picture& picture, int quality, bool optimise, bool progressive,
                   const std::optional<Bytes>& icc = std::nullopt, int restart_rows = 0);

// The bytes of a JPEG's entropy-coded data: from after the first SOS header to EOI.
Bytes jpeg_scan_data(const Bytes& jpeg);

// The peak signal-to-noise ratio of `b` against `a` (same size), in dB; 99 when equal.
double psnr(const Bytes& a, const Bytes& b);

// Encodes through the engine's encoders into memory; the failure, or the file.
struct Encoded {
    std::optional<ConversionFailure> failure;
    Bytes file;
    std::uint64_t rows_read = 0;  // of the picture, by the encoder
};
Encoded engine_png(const Picture& picture, unsigned threads = 0, std::uint32_t band_rows = 0);
Encoded engine_jpeg(const Picture& picture, const JpegStrips& strips = {});

}  // namespace korvane::test
