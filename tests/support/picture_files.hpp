#pragma once
// TIFF, BMP, GIF and WebP files made by the test itself, from samples it knows: TIFFs and
// GIFs written by libtiff and giflib, WebPs by libwebp, BMPs byte by byte.

#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/bytes.hpp"

namespace korvane::test {

// A TIFF written by libtiff. `samples` holds width * height * spp values, pixel by pixel
// (each below 2^bps); the writer packs them as `planar` and `tile` ask.
struct TiffRecipe {
    std::uint32_t width = 0, height = 0;
    std::uint16_t photometric = 2, spp = 3, bps = 8;
    std::uint16_t compression = 1;                // 1 none, 5 LZW, 8 deflate, 32773 PackBits
    bool separate = false;                        // PlanarConfiguration 2
    std::uint32_t tile = 0;                       // tile side (a multiple of 16), 0 for strips
    std::uint32_t rows_per_strip = 3;
    std::optional<std::uint16_t> extra;           // ExtraSamples of the last sample
    bool big_endian = false, bigtiff = false;
    std::vector<std::uint16_t> colormap;          // palette: 3 * 2^bps, red, green, blue
    std::vector<std::uint32_t> samples;
    // One entry per page, each the same picture: its resolution per inch on both axes,
    // or nullopt for a page without resolution tags.
    std::vector<std::optional<float>> pages{72.0f};
    // Tags of the first page as stored: ICC profile (34675), XMP (700), Photoshop's image
    // resources (34377).
    std::optional<Bytes> icc, xmp, photoshop;
};
Bytes libtiff_file(const TiffRecipe& recipe);

// `count` values of `bits` each, varied so that neighbours differ and both ends occur.
std::vector<std::uint32_t> sample_values(std::size_t count, unsigned bits, unsigned seed = 1);

// A BMP made byte by byte: the file header, a header of `header_size` bytes (12, 16..64,
// 40, 52, 56, 108, 124), then `masks` right after a 40-byte header (bit fields), the
// palette (BGR0, or BGR for the 12-byte header) and the pixel data as given.
struct BmpRecipe {
    std::int32_t width = 0, height = 0;  // height < 0: top down
    std::uint16_t bpp = 24;
    std::uint32_t compression = 0;
    std::uint32_t header_size = 40;
    std::vector<std::uint32_t> masks;  // R, G, B (, A): in the header from 52 bytes on
    std::vector<std::uint32_t> palette;  // 0xRRGGBB
    Bytes data;
};
Bytes bmp_bytes(const BmpRecipe& recipe);

// A GIF written by giflib: a screen of `screen_width` x `screen_height` with a global
// colour table `colours` (0xRRGGBB, a power of two of them), and one picture (or more)
// of `indices` at (left, top), with a transparent colour where `transparent` is set.
struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::optional<int> transparent;
    std::vector<std::uint8_t> indices;
};
Bytes giflib_file(int screen_width, int screen_height, const std::vector<std::uint32_t>& colours,
                  const std::vector<GifFrame>& frames);

// A WebP encoded by libwebp from RGBA (or RGB) samples, lossless or at `quality`.
Bytes libwebp_file(std::uint32_t width, std::uint32_t height, const Bytes& samples, bool alpha, bool lossless,
                   float quality = 90);

}  // namespace korvane::test
