// TIFF, BMP, GIF and WebP decoded by the engine, held against the samples the test wrote
// with libtiff, giflib and libwebp (or byte by byte), through the decoders and through
// whole conversions.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <tiff.h>

#include "core/codecs/stored_rows.hpp"
#include "core/conversion/conversion.hpp"
#include "core/conversion/target_capacity.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/support/picture_files.hpp"
#include "tests/codecs/reference_codecs.hpp"
#include "tests/support/temp_dir.hpp"
#ifndef _WIN32
#include "tests/support/process/run_process.hpp"
#endif
#include "tests/write/file_access.hpp"

// GCC 12 at -O3 (the Windows build) takes the vectors inside the tables' nested
// initialiser lists for uninitialised; they are not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace korvane::test {
namespace {

using E = ConversionError;

// Every row of `rows`, read a few at a time.
Bytes all_rows(RowSource& rows) {
    // The buffer has its full size from the start, so each batch is written straight to its final
    // offset, y times the row length, and rows never have to be moved.
    Bytes out(rows.row_bytes() * rows.height());
    // The header has no step because y advances by the rows just read. The last batch is cut to
    // what is left: 23 rows are read as 5, 5, 5, 5 and 3.
    for (std::uint32_t y = 0; y < rows.height();) {
        const std::uint32_t n = std::min<std::uint32_t>(5, rows.height() - y);
        const auto failure = rows.read(out.data() + y * rows.row_bytes(), n);
        // A failed read throws instead of returning, so a half-filled buffer is never compared
        // with the expected rows and the reason's text reaches the test log.
        if (failure) throw std::runtime_error(conversion_failure_text(*failure));
        y += n;
    }
    return out;
}

// Unwraps a decoder's answer. ADD_FAILURE records the reason but does not leave the calling test,
// so the null returned here must be met by an ASSERT_TRUE in the caller before the rows are used.
std::unique_ptr<RowSource> rows_or_fail(RowSourceResult result) {
    if (auto* failure = std::get_if<ConversionFailure>(&result)) {
        ADD_FAILURE() << conversion_failure_text(*failure);
        return nullptr;
    }
    return std::get<std::unique_ptr<RowSource>>(std::move(result));
}

// One output channel value, 8 or 16 bits, into `out` (16 big-endian).
void put(Bytes& out, unsigned v, int bits) {
    // The high byte goes first, so 0x1234 is appended as 0x12, 0x34; at 8 bits only the low byte
    // is written and v has to lie in 0..255.
    if (bits == 16) out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Divides to the nearest whole number, halves upwards. Both sides are doubled so that half of an
// odd divisor stays exact: 7 over 2 is (14 + 2) / 4 = 4. A divisor of zero must be kept out by the
// caller, as divided_out does.
unsigned round_div(std::uint64_t a, std::uint64_t b) { return static_cast<unsigned>((2 * a + b) / (2 * b)); }

// ---- TIFF ------------------------------------------------------------------------

// A pixel's stored samples as the decoded row's channels.
using PixelOut = std::function<std::vector<unsigned>(const std::uint32_t* samples)>;

// One case of the TIFF table. The recipe is used twice: it makes the file, and its samples passed
// through `out` give the expected values, so the expectation never depends on the decoder.
struct TiffRow {
    const char* name;
    TiffRecipe recipe;
    PixelLayout layout;
    PixelOut out;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const TiffRow& row, std::ostream* os) { *os << row.name; }

// The default size of 37 x 23 divides by neither tile size used below. With tiles of 16 the last
// column of tiles holds 5 picture pixels and the last row of tiles 7, so the filling at the edges
// has to be left out by the decoder.
TiffRecipe recipe(std::uint16_t photometric, std::uint16_t spp, std::uint16_t bps, std::uint32_t w = 37,
                  std::uint32_t h = 23) {
    TiffRecipe r;
    r.width = w, r.height = h, r.photometric = photometric, r.spp = spp, r.bps = bps;
    // The samples lie pixel by pixel, one array entry per sample whatever its bit depth: 37 x 23
    // pixels of 3 samples make 2553 entries. Widening w first keeps the product from being formed
    // in 32 bits.
    r.samples = sample_values(std::size_t{w} * h * spp, bps);
    return r;
}
// The recipe is taken by value, so a change touches only the copy and one base such as rgb8 can
// serve many table rows.
TiffRecipe with(TiffRecipe r, const std::function<void(TiffRecipe&)>& change) {
    change(r);
    return r;
}

// `r` with associated alpha in its last sample: colour never exceeds its alpha.
TiffRecipe premultiplied(TiffRecipe r) {
    r.extra = EXTRASAMPLE_ASSOCALPHA;
    for (std::size_t i = 0; i < r.samples.size(); i += r.spp) {
        // The alpha is read before the inner loop, which stops one sample short of it, so it is
        // left as it was while the colours are fitted to it.
        const std::uint32_t a = r.samples[i + r.spp - 1u];
        // The remainder by a + 1 puts a colour into 0..a: under an alpha of 99, a sample of 250
        // becomes 50 and one of 99 stays 99.
        for (std::size_t c = 0; c + 1 < r.spp; ++c) r.samples[i + c] = a == 0 ? 0 : r.samples[i + c] % (a + 1);
    }
    return r;
}

// 8-bit premultiplied `v` over `a` divided out at 16 bits to the nearest, then cut to 8,
// as ImageMagick does.
unsigned divided_out(std::uint32_t v, std::uint32_t a) {
    // For 96 over 108 the 16-bit quotient is 58253, and 58253 / 257 cut down is 226, where
    // rounding straight to 8 bits would give 227. Alpha 0 gives 0 and so avoids a division by
    // zero; the cap holds a colour larger than its alpha at 255.
    return a == 0 ? 0 : std::min(255u, round_div(v * 65535ull, a) / 257);
}

// Takes the first three samples and ignores whatever follows, which is why it also serves the case
// whose fourth sample is dropped.
const PixelOut same3 = [](const std::uint32_t* s) { return std::vector<unsigned>{s[0], s[1], s[2]}; };
const PixelOut same1 = [](const std::uint32_t* s) { return std::vector<unsigned>{s[0]}; };

// Builds a TIFF colour map: all reds, then all greens, then all blues, each value 16 bits wide.
// With `grey` the three parts are equal, which is what lets the decoder answer with a grey layout.
std::vector<std::uint16_t> palette_of(unsigned entries, bool grey) {
    std::vector<std::uint16_t> map(3 * entries);
    for (unsigned i = 0; i < entries; ++i) {
        // As 37 is odd, 256 entries take each value from 0 to 255 once, so a wrong index shows up
        // as a wrong colour. Entry 1 of the coloured map is red 37, green 218 and blue 111.
        const unsigned v = (i * 37) % 256;
        // Multiplying by 257 repeats the byte, 0xAB becoming 0xABAB, so 255 reaches 65535 and a
        // later division by 257 gives back exactly the 8-bit value.
        map[i] = static_cast<std::uint16_t>(v * 257);
        map[entries + i] = static_cast<std::uint16_t>((grey ? v : 255 - v) * 257);
        map[2 * entries + i] = static_cast<std::uint16_t>((grey ? v : (v * 3) % 256) * 257);
    }
    return map;
}

// Each row pairs a way of storing with the layout the decoder must choose and the values it must
// give. Rows that differ only in compression, tiling, planes or byte order expect the same output,
// since none of these may change a pixel.
std::vector<TiffRow> tiff_rows_table() {
    const auto rgb8 = recipe(2, 3, 8);
    // Both palette cases store the same kind of indices and differ only in the map, so the choice
    // between RGB and grey has to come from the colours in it.
    const auto palette = [](bool grey) {
        return with(recipe(3, 1, 8), [grey](TiffRecipe& r) { r.colormap = palette_of(256, grey); });
    };
    // The same map as the coloured palette case writes to its file. The case's function captures
    // it by value, because this local is gone once the table has been returned.
    const std::vector<std::uint16_t> colours = palette_of(256, false);
    return {
        {"RgbStripsUncompressed", rgb8, {Channels::Rgb, 8}, same3},
        {"RgbLzwPredictor", with(rgb8, [](auto& r) { r.compression = 5; }), {Channels::Rgb, 8}, same3},
        {"RgbDeflateTiledBigEndian", with(rgb8, [](auto& r) { r.compression = 8, r.tile = 16, r.big_endian = true; }),
         {Channels::Rgb, 8}, same3},
        {"RgbPlanarSeparateBigTiff", with(rgb8, [](auto& r) { r.separate = true, r.bigtiff = true; }),
         {Channels::Rgb, 8}, same3},
        {"RgbTiledPlanarSeparate", with(rgb8, [](auto& r) { r.separate = true, r.tile = 16, r.compression = 32773; }),
         {Channels::Rgb, 8}, same3},
        {"Rgb16BigEndianLzw", with(recipe(2, 3, 16), [](auto& r) { r.big_endian = true, r.compression = 5; }),
         {Channels::Rgb, 16}, same3},
        {"Grey16Tiled", with(recipe(1, 1, 16), [](auto& r) { r.tile = 32; }), {Channels::Grey, 16}, same1},
        {"Grey12Bits", recipe(1, 1, 12), {Channels::Grey, 16},
         [](const std::uint32_t* s) { return std::vector<unsigned>{round_div(s[0] * 65535ull, 4095)}; }},
        {"Grey4Bits", recipe(1, 1, 4), {Channels::Grey, 8},
         [](const std::uint32_t* s) { return std::vector<unsigned>{s[0] * 17}; }},
        {"Grey2BitsOddWidth", recipe(1, 1, 2, 13, 7), {Channels::Grey, 8},
         [](const std::uint32_t* s) { return std::vector<unsigned>{s[0] * 85}; }},
        {"BilevelMinIsWhitePackBits", with(recipe(0, 1, 1, 45, 9), [](auto& r) { r.compression = 32773; }),
         {Channels::Grey, 8}, [](const std::uint32_t* s) { return std::vector<unsigned>{s[0] ? 0u : 255u}; }},
        {"GreyAlphaUnassociated",
         with(recipe(1, 2, 8), [](auto& r) { r.extra = EXTRASAMPLE_UNASSALPHA; }), {Channels::GreyAlpha, 8},
         [](const std::uint32_t* s) { return std::vector<unsigned>{s[0], s[1]}; }},
        {"RgbaUnassociatedKeepsExactValues",
         with(recipe(2, 4, 8), [](auto& r) { r.extra = EXTRASAMPLE_UNASSALPHA, r.compression = 8; }),
         {Channels::Rgba, 8}, [](const std::uint32_t* s) { return std::vector<unsigned>{s[0], s[1], s[2], s[3]}; }},
        {"Rgba16UnassociatedPlanar",
         with(recipe(2, 4, 16), [](auto& r) { r.extra = EXTRASAMPLE_UNASSALPHA, r.separate = true; }),
         {Channels::Rgba, 16}, [](const std::uint32_t* s) { return std::vector<unsigned>{s[0], s[1], s[2], s[3]}; }},
        {"RgbaAssociatedIsDividedOut",
         premultiplied(recipe(2, 4, 8)), {Channels::Rgba, 8},
         [](const std::uint32_t* s) {
             // The three colours are divided by the fourth sample, and that alpha is then appended
             // unchanged, which gives the row's order of R, G, B, A.
             std::vector<unsigned> v;
             for (int c = 0; c < 3; ++c) v.push_back(divided_out(s[c], s[3]));
             v.push_back(s[3]);
             return v;
         }},
        {"RgbWithAnUnspecifiedExtraSampleDropsIt",
         with(recipe(2, 4, 8), [](auto& r) { r.extra = EXTRASAMPLE_UNSPECIFIED; }), {Channels::Rgb, 8}, same3},
        {"PaletteBecomesRgb", palette(false), {Channels::Rgb, 8},
         [colours](const std::uint32_t* s) {
             // One index reads three places, a whole part of 256 entries apart. Index 1 reads
             // entries 1, 257 and 513 and gives 37, 218, 111.
             return std::vector<unsigned>{colours[s[0]] / 257u, colours[256 + s[0]] / 257u, colours[512 + s[0]] / 257u};
         }},
        {"GreyPaletteBecomesGrey", palette(true), {Channels::Grey, 8},
         [](const std::uint32_t* s) { return std::vector<unsigned>{(s[0] * 37) % 256}; }},
        {"CmykAsAdobeStoresIt", with(recipe(5, 4, 8), [](auto& r) { r.compression = 5; }), {Channels::Cmyk, 8},
         [](const std::uint32_t* s) { return std::vector<unsigned>{255 - s[0], 255 - s[1], 255 - s[2], 255 - s[3]}; }},
        {"Cmyk16TiledPlanarBigEndian",
         with(recipe(5, 4, 16), [](auto& r) { r.tile = 16, r.separate = true, r.big_endian = true, r.compression = 8; }),
         {Channels::Cmyk, 16},
         [](const std::uint32_t* s) {
             // The 16-bit inversion runs from 65535: no ink, stored as 0, comes out as 65535, and
             // full ink as 0.
             return std::vector<unsigned>{65535 - s[0], 65535 - s[1], 65535 - s[2], 65535 - s[3]};
         }},
        {"CmykWithUnassociatedAlpha", with(recipe(5, 5, 8), [](auto& r) { r.extra = EXTRASAMPLE_UNASSALPHA; }),
         {Channels::CmykAlpha, 8},
         [](const std::uint32_t* s) {
             // Only the four inks are inverted; the alpha in s[4] passes through as stored.
             return std::vector<unsigned>{255 - s[0], 255 - s[1], 255 - s[2], 255 - s[3], s[4]};
         }},
        // Premultiplied ink is divided out before it is turned into Adobe's form.
        {"CmykWithAssociatedAlpha",
         premultiplied(recipe(5, 5, 8)), {Channels::CmykAlpha, 8},
         [](const std::uint32_t* s) {
             // Ink 96 under alpha 108 is divided out to 226 and then inverted to 29. Inverting
             // first would give 159, more than its alpha, which the division would cap at 255.
             std::vector<unsigned> v;
             for (int c = 0; c < 4; ++c) v.push_back(255 - divided_out(s[c], s[4]));
             v.push_back(s[4]);
             return v;
         }},
    };
}

// The fixture holds no state; it only ties TiffRow to the tests, so each table row runs as a test
// of its own.
class TiffDecoding : public testing::TestWithParam<TiffRow> {};

TEST_P(TiffDecoding, GivesTheStoredSamplesInTheRowLayout) {
    const TiffRow& row = GetParam();
    // The file needs a name that outlives `rows`, because the decoder reads from these bytes while
    // the rows are being read.
    const Bytes file = libtiff_file(row.recipe);
    auto rows = rows_or_fail(tiff_rows(file));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->width(), row.recipe.width);
    ASSERT_EQ(rows->height(), row.recipe.height);
    // The layout is settled before any bytes are compared: it fixes channels and depth, and with a
    // different one the comparison below would only report noise.
    ASSERT_EQ(rows->layout(), row.layout);
    Bytes expected;
    // The recipe's samples are taken pixel by pixel even where the file keeps its planes apart;
    // with 4 samples a pixel, pixel 10 starts at sample 40. Rows therefore have to come out
    // interleaved and without padding.
    for (std::size_t p = 0; p < std::size_t{row.recipe.width} * row.recipe.height; ++p) {
        for (const unsigned v : row.out(row.recipe.samples.data() + p * row.recipe.spp)) put(expected, v, row.layout.bits);
    }
    EXPECT_EQ(all_rows(*rows), expected);
    // Read again from the top, as an encoder that reads twice does.
    ASSERT_EQ(rows->restart(), std::nullopt);
    // The second pass must match byte for byte, so any state the decoder keeps between rows has to
    // be set back by restart().
    EXPECT_EQ(all_rows(*rows), expected);
}

// The row names become the test names, so a new row needs a name that is unique in the table and
// made of letters, digits and underscores only; GoogleTest rejects others.
INSTANTIATE_TEST_SUITE_P(Layouts, TiffDecoding, testing::ValuesIn(tiff_rows_table()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- BMP -------------------------------------------------------------------------

struct BmpRow {
    const char* name;
    // Filled by position in the table: width, height, bits a pixel, compression, header size,
    // channel masks, palette as 0xRRGGBB, and the pixel data as it lies in the file.
    BmpRecipe recipe;
    PixelLayout layout;
    Bytes expected;  // the rows top down
};
void PrintTo(const BmpRow& row, std::ostream* os) { *os << row.name; }

// A 3 x 2 picture: rows of 3 pixels, padded to 4 bytes, given bottom row first.
std::vector<BmpRow> bmp_table() {
    // Index 0 is black and index 1 white, while 2 and 3 have three different channels each, so
    // swapped red and blue would be noticed.
    const std::vector<std::uint32_t> four = {0x000000, 0xFFFFFF, 0x102030, 0xC08040};
    std::vector<std::uint32_t> sixteen = four;
    // The first four colours stay the same and the filler takes entries 4 to 15, which the 4-bit
    // data never uses. Both header kinds can therefore share one expected picture.
    sixteen.resize(16, 0x123456);
    // 16 bits, 5-6-5: white, black, pure red; then pure green, pure blue, mid grey.
    const Bytes data565 = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0xF8, 0, 0, 0xE0, 0x07, 0x1F, 0x00, 0x10, 0x84, 0, 0};
    // The file's second row comes first. Mid grey is 0x8410, that is 16, 32, 16 in 5-6-5: 16
    // widens to 128 + 4 = 132 and 32 to 128 + 2 = 130, so the grey is not quite even.
    const Bytes rgb565 = {0, 255, 0, 0, 0, 255, 132, 130, 132, 255, 255, 255, 0, 0, 0, 255, 0, 0};
    // 5-5-5 (no bit fields): white, black, red; green, blue, grey 16.
    const Bytes data555 = {0xFF, 0x7F, 0x00, 0x00, 0x00, 0x7C, 0, 0, 0xE0, 0x03, 0x1F, 0x00, 0x10, 0x42, 0, 0};
    // Here green has 5 bits like the others, so the grey 0x4210 is 16 in each channel and widens
    // to an even 132.
    const Bytes rgb555 = {0, 255, 0, 0, 0, 255, 132, 132, 132, 255, 255, 255, 0, 0, 0, 255, 0, 0};
    // Six pixels of four bytes, blue first. Rows of 12 bytes need no padding, and the fourth byte
    // takes many values so that it matters whether it is read as alpha or ignored.
    const Bytes bgra = {1, 2, 3, 128, 4, 5, 6, 255, 7, 8, 9, 0, 10, 11, 12, 64, 13, 14, 15, 1, 16, 17, 18, 200};
    // The same pixels with the two rows exchanged and red and blue swapped: the file's first pixel
    // 1, 2, 3, 128 becomes 3, 2, 1, 128 at the start of the second row.
    const Bytes rgba = {12, 11, 10, 64, 15, 14, 13, 1, 18, 17, 16, 200, 3, 2, 1, 128, 6, 5, 4, 255, 9, 8, 7, 0};
    // 4-bit indices: bottom row 1 2 3, top row 3 0 1.
    const Bytes four_bit = {0x12, 0x30, 0, 0, 0x30, 0x10, 0, 0};
    // Indices 3 0 1 and then 1 2 3 looked up in the palette, top row first.
    const Bytes from_palette = {0xC0, 0x80, 0x40, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x20, 0x30, 0xC0, 0x80, 0x40};
    // A positive height means that the data starts with the bottom row, a negative one that it
    // starts with the top row. Data rows without run lengths are padded to 4 bytes, so three
    // 24-bit pixels take 9 bytes and 3 of padding, which must not appear in the expected rows.
    return {
        {"Sixteen565WhiteIsWhite", {3, 2, 16, 3, 40, {0xF800, 0x07E0, 0x001F}, {}, data565}, {Channels::Rgb, 8}, rgb565},
        {"Sixteen565InV5Header", {3, 2, 16, 3, 124, {0xF800, 0x07E0, 0x001F, 0}, {}, data565}, {Channels::Rgb, 8}, rgb565},
        // 5 and 6 bits widened by repeating their bits, as ImageMagick does: 7 is 57, 13 is 52.
        {"Sixteen565WidensAsImageMagick", {1, 1, 16, 3, 40, {0xF800, 0x07E0, 0x001F}, {}, {0xA7, 0x39, 0, 0}},
         {Channels::Rgb, 8}, {57, 52, 57}},
        {"Sixteen555WithoutBitFields", {3, 2, 16, 0, 40, {}, {}, data555}, {Channels::Rgb, 8}, rgb555},
        {"ThirtyTwoBitFieldsWithAlpha", {3, 2, 32, 3, 108, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {}, bgra},
         {Channels::Rgba, 8}, rgba},
        {"ThirtyTwoAlphaBitFieldsAfterAnInfoHeader", {3, 2, 32, 6, 40, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {}, bgra},
         {Channels::Rgba, 8}, rgba},
        {"ThirtyTwoPlainIgnoresTheFourthByte", {3, 2, 32, 0, 40, {}, {}, bgra}, {Channels::Rgb, 8},
         {12, 11, 10, 15, 14, 13, 18, 17, 16, 3, 2, 1, 6, 5, 4, 9, 8, 7}},
        {"TwentyFourTopDown", {3, -2, 24, 0, 40, {}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0}},
         {Channels::Rgb, 8}, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 18, 17, 16}},
        {"TwentyFourCoreHeader", {3, 2, 24, 0, 12, {}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0}},
         {Channels::Rgb, 8}, {12, 11, 10, 15, 14, 13, 18, 17, 16, 3, 2, 1, 6, 5, 4, 9, 8, 7}},
        {"TwentyFourOs2Header", {3, 2, 24, 0, 64, {}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0}},
         {Channels::Rgb, 8}, {12, 11, 10, 15, 14, 13, 18, 17, 16, 3, 2, 1, 6, 5, 4, 9, 8, 7}},
        {"FourBitPalette", {3, 2, 4, 0, 40, {}, four, four_bit}, {Channels::Rgb, 8}, from_palette},
        // A core header's palette has 2^bpp entries, as it has no count.
        {"FourBitPaletteCoreHeader", {3, 2, 4, 0, 12, {}, sixteen, four_bit}, {Channels::Rgb, 8}, from_palette},
        {"OneBitGreyPalette", {3, 2, 1, 0, 40, {}, {0x000000, 0xFFFFFF}, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}},
         {Channels::Grey, 8}, {0, 255, 0, 255, 0, 255}},
        // RLE8: bottom row a run of 3 of index 1; top row absolute 3 indices 2 1 3 (padded).
        {"Rle8RunsAndAbsolute", {3, 2, 8, 1, 40, {}, four, {3, 1, 0, 0, 0, 3, 2, 1, 3, 0, 0, 1}}, {Channels::Rgb, 8},
         {0x10, 0x20, 0x30, 0xFF, 0xFF, 0xFF, 0xC0, 0x80, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        // RLE8: a delta skips the bottom row's last pixel and moves up; skipped pixels are index 0.
        {"Rle8DeltaLeavesIndexZero", {3, 2, 8, 1, 40, {}, four, {1, 2, 0, 2, 1, 1, 2, 3, 0, 1}}, {Channels::Rgb, 8},
         {0, 0, 0, 0, 0, 0, 0xC0, 0x80, 0x40, 0x10, 0x20, 0x30, 0, 0, 0, 0, 0, 0}},
        // RLE4: bottom row a run of 3 alternating 1 2; top row absolute 3 nibbles 3 0 1.
        {"Rle4RunsAndAbsolute", {3, 2, 4, 2, 40, {}, four, {3, 0x12, 0, 0, 0, 3, 0x30, 0x10, 0, 1}}, {Channels::Rgb, 8},
         {0xC0, 0x80, 0x40, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x20, 0x30, 0xFF, 0xFF, 0xFF}},
        // 10 bits a channel: 16-bit rows, 1023 is 65535.
        {"TenBitFieldsGiveSixteenBits", {1, 1, 32, 3, 56, {0x3FF00000, 0xFFC00, 0x3FF, 0}, {}, {0xFF, 0x03, 0xF0, 0x3F}},
         {Channels::Rgb, 16}, {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF}},
    };
}

class BmpDecoding : public testing::TestWithParam<BmpRow> {};

TEST_P(BmpDecoding, GivesItsPixelsTopDown) {
    const BmpRow& row = GetParam();
    const Bytes file = bmp_bytes(row.recipe);
    auto rows = rows_or_fail(bmp_rows(file));
    ASSERT_TRUE(rows);
    // This also tells a grey palette from a coloured one: the black and white palette has to give
    // one channel a pixel, not three equal ones.
    ASSERT_EQ(rows->layout(), row.layout);
    EXPECT_EQ(all_rows(*rows), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Versions, BmpDecoding, testing::ValuesIn(bmp_table()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- GIF and WebP ----------------------------------------------------------------

const std::vector<std::uint32_t> gif_colours = {0x000000, 0xFF0000, 0x808080, 0xFFFFFF};

// The layout follows from what the picture uses. Alpha appears only if the transparent index
// occurs in the pixels or the frame leaves part of the screen bare, and grey only if each index
// used is a grey entry, although the shared palette also holds red.
TEST(GifDecoding, APictureOnTheScreenWithItsTransparentColour) {
    struct Case {
        const char* name;
        // By position: left, top, width, height, interlaced, the transparent index if there is
        // one, and the colour indices row by row.
        GifFrame frame;
        PixelLayout layout;
        Bytes expected;
    };
    // In the last case a single red pixel sits at column 1, row 1 of the 2 x 2 screen, so the
    // three pixels before it come out as 0, 0, 0, 0, fully transparent.
    const std::vector<Case> cases = {
        {"Covering", {0, 0, 2, 2, false, {}, {1, 2, 3, 0}}, {Channels::Rgb, 8},
         {255, 0, 0, 128, 128, 128, 255, 255, 255, 0, 0, 0}},
        {"GreyEntriesOnly", {0, 0, 2, 2, false, {}, {0, 2, 3, 3}}, {Channels::Grey, 8}, {0, 128, 255, 255}},
        // The transparent colour keeps its own (red): no grey picture then.
        {"TransparentColourUsed", {0, 0, 2, 2, false, 1, {1, 2, 3, 0}}, {Channels::Rgba, 8},
         {255, 0, 0, 0, 128, 128, 128, 255, 255, 255, 255, 255, 0, 0, 0, 255}},
        {"GreyTransparentColourUsed", {0, 0, 2, 2, false, 2, {1, 2, 3, 0}}, {Channels::Rgba, 8},
         {255, 0, 0, 255, 128, 128, 128, 0, 255, 255, 255, 255, 0, 0, 0, 255}},
        {"GreyPictureWithItsTransparentColour", {0, 0, 2, 2, false, 2, {0, 2, 3, 3}}, {Channels::GreyAlpha, 8},
         {0, 255, 128, 0, 255, 255, 255, 255}},
        {"TransparentColourUnused", {0, 0, 2, 2, false, 1, {0, 2, 3, 3}}, {Channels::Grey, 8}, {0, 128, 255, 255}},
        {"SmallerThanTheScreen", {1, 1, 1, 1, false, {}, {1}}, {Channels::Rgba, 8},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The screen is 2 x 2 in each case, whatever the size of the frame, and the decoded rows
        // take the size of the screen.
        const Bytes file = giflib_file(2, 2, gif_colours, {c.frame});
        auto rows = rows_or_fail(gif_rows(file));
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->layout(), c.layout);
        EXPECT_EQ(all_rows(*rows), c.expected);
    }
}

// GIF stores interlaced rows in four passes. With 11 rows these are 0 and 8, then 4, then 2, 6 and
// 10, then the odd rows, so each pass has at least one row to put in place.
TEST(GifDecoding, InterlacedRowsComeInTheirPlaces) {
    GifFrame frame{0, 0, 1, 11, true, {}, {}};
    // Neighbouring rows get different colours, so rows left in file order are noticed: the second
    // stored row is row 8 with index 0, where row 1 must show index 1.
    for (int y = 0; y < 11; ++y) frame.indices.push_back(static_cast<std::uint8_t>(y % 4));
    const Bytes file = giflib_file(1, 11, gif_colours, {frame});
    auto rows = rows_or_fail(gif_rows(file));
    ASSERT_TRUE(rows);
    Bytes expected;
    for (int y = 0; y < 11; ++y) {
        const std::uint32_t c = gif_colours[static_cast<std::size_t>(y % 4)];
        // The palette's 0xRRGGBB is split into three bytes. Red is among the colours used, so the
        // rows are RGB and one pixel of width is three bytes.
        expected.insert(expected.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
    }
    EXPECT_EQ(all_rows(*rows), expected);
}

// The refusal must come from gif_rows itself, before any row is asked for, and even though both
// pictures are the same.
TEST(GifDecoding, ASecondPictureRefuses) {
    const GifFrame frame{0, 0, 1, 1, false, {}, {1}};
    const Bytes file = giflib_file(1, 1, gif_colours, {frame, frame});
    const auto result = gif_rows(file);
    ASSERT_TRUE(std::holds_alternative<ConversionFailure>(result));
    EXPECT_EQ(std::get<ConversionFailure>(result).error, E::SeveralPictures);
}

TEST(WebpDecoding, LosslessGivesItsSamplesExactly) {
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "RGBA" : "RGB");
        // Odd sizes that are no multiple of a block, with noise-like width and height chosen apart
        // so that exchanging them would change the result.
        const std::uint32_t w = 29, h = 17;
        Bytes samples;
        for (const std::uint32_t v : sample_values(std::size_t{w} * h * (alpha ? 4 : 3), 8)) {
            samples.push_back(static_cast<std::uint8_t>(v));
        }
        // libwebp keeps no colour under a fully transparent pixel unless told to.
        if (alpha) {
            // Steps over the alpha bytes at 3, 7, 11 and so on, raising 0 to 1 and leaving the
            // rest, so that exact equality can be asked of each colour.
            for (std::size_t i = 3; i < samples.size(); i += 4) samples[i] = std::max<std::uint8_t>(samples[i], 1);
        }
        const Bytes file = libwebp_file(w, h, samples, alpha, true);
        auto rows = rows_or_fail(webp_rows(file));
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->layout(), (PixelLayout{alpha ? Channels::Rgba : Channels::Rgb, 8}));
        EXPECT_EQ(all_rows(*rows), samples);
    }
}

// ---- for the targets -------------------------------------------------------------

TEST(RowsForTargets, EachTargetGetsWhatItHoldsAndNothingIsLostButDepth) {
    struct Case {
        const char* name;
        TiffRecipe recipe;
        Format target;
        bool rgb_profile;
        // Empty means that the target has to accept the picture and deliver its rows.
        std::optional<E> refusal;
        // Compared only if rows_for_target hands out rows. Where the refusal comes at once it is
        // not looked at, and those cases can leave it empty.
        PixelLayout layout;
    };
    auto opaque = recipe(2, 4, 8);
    opaque.extra = EXTRASAMPLE_UNASSALPHA;
    // Each alpha becomes 255, so leaving the channel out loses nothing, and only reading the
    // pixels can show it: the layout is still RGBA.
    for (std::size_t i = 3; i < opaque.samples.size(); i += 4) opaque.samples[i] = 255;
    auto translucent = recipe(1, 2, 8);
    translucent.extra = EXTRASAMPLE_UNASSALPHA;
    auto translucent_cmyk = recipe(5, 5, 8);
    translucent_cmyk.extra = EXTRASAMPLE_UNASSALPHA;
    // Copied before its alphas are set to 255, so both CMYK pictures have the same ink and differ
    // only in their transparency.
    auto opaque_cmyk = translucent_cmyk;
    for (std::size_t i = 4; i < opaque_cmyk.samples.size(); i += 5) opaque_cmyk.samples[i] = 255;
    const std::vector<Case> cases = {
        {"OpaqueAlphaDroppedForJpeg", opaque, Format::Jpeg, false, {}, {Channels::Rgb, 8}},
        {"GreyWithTransparencyRefusedByJpeg", translucent, Format::Jpeg, false, E::JpegCannotHoldTransparency,
         {Channels::Grey, 8}},
        {"GreyWithTransparencyKeptByPng", translucent, Format::Png, false, {}, {Channels::GreyAlpha, 8}},
        {"GreyWithAnRgbProfileSpreadForPng", translucent, Format::Png, true, {}, {Channels::Rgba, 8}},
        {"SixteenBitColourRoundedForJpeg", recipe(2, 3, 16), Format::Jpeg, false, {}, {Channels::Rgb, 8}},
        {"SixteenBitColourKeptByPng", recipe(2, 3, 16), Format::Png, false, {}, {Channels::Rgb, 16}},
        {"SixteenBitGreyRoundedForJpeg", recipe(1, 1, 16), Format::Jpeg, false, {}, {Channels::Grey, 8}},
        {"CmykKeptForJpeg", recipe(5, 4, 8), Format::Jpeg, false, {}, {Channels::Cmyk, 8}},
        {"CmykRefusedByPng", recipe(5, 4, 8), Format::Png, false, E::PngCannotHoldCmyk, {}},
        {"SixteenBitCmykRoundedForJpeg", recipe(5, 4, 16), Format::Jpeg, false, {}, {Channels::Cmyk, 8}},
        {"CmykOpaqueAlphaDroppedForJpeg", opaque_cmyk, Format::Jpeg, false, {}, {Channels::Cmyk, 8}},
        {"CmykWithTransparencyRefusedByJpeg", translucent_cmyk, Format::Jpeg, false, E::CmykTransparencyOnlyInTiff,
         {Channels::Cmyk, 8}},
        {"CmykWithAlphaRefusedByPng", opaque_cmyk, Format::Png, false, E::PngCannotHoldCmyk, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = libtiff_file(c.recipe);  // the rows read from it while it lives
        auto stored = rows_or_fail(tiff_rows(file));
        ASSERT_TRUE(stored);
        // The stored rows are kept as the yardstick before `stored` is moved away. Reading them
        // uses the source up, so the restart after it is needed for the fitted rows to begin at
        // row 0.
        const Bytes as_stored = all_rows(*stored);
        ASSERT_EQ(stored->restart(), std::nullopt);
        const PixelLayout in = stored->layout();
        // A refusal may come here, from the layout alone, or only from the read below, once a
        // pixel that is not opaque has been met. Both end up in `failure`.
        auto fitted = rows_for_target(std::move(stored), row_limits(c.target, c.rgb_profile));
        std::optional<ConversionFailure> failure;
        if (auto* f = std::get_if<ConversionFailure>(&fitted)) {
            failure = *f;
        } else {
            auto& rows = *std::get<std::unique_ptr<RowSource>>(fitted);
            EXPECT_EQ(rows.layout(), c.layout);
            Bytes out(rows.row_bytes() * rows.height());
            failure = rows.read(out.data(), rows.height());
            if (!failure) {
                // Each value is the stored one, rounded to 8 bits where it had 16, spread
                // over R, G and B where grey became RGB; a dropped alpha was opaque.
                const int in_channels = channel_count(in.channels), out_channels = channel_count(c.layout.channels);
                const int in_bytes = in.bits / 8, out_bytes = c.layout.bits / 8;
                // Grey, with or without alpha, going into three or more channels is the one change
                // where output channel k is not input channel k.
                const bool spread = in_channels <= 2 && out_channels >= 3;
                for (std::size_t p = 0; p < std::size_t{rows.width()} * rows.height(); ++p) {
                    for (int k = 0; k < out_channels; ++k) {
                        // When spreading, R, G and B all read the grey in channel 0, and the
                        // fourth channel reads the alpha in channel 1. A dropped alpha needs no
                        // case, as k never gets that far.
                        const int from = spread ? (k < 3 ? 0 : 1) : k;
                        const std::uint8_t* v = as_stored.data() + (p * in_channels + from) * in_bytes;
                        const std::uint8_t* o = out.data() + (p * out_channels + k) * out_bytes;
                        // Equal depths must match exactly. The other branch reads two input bytes,
                        // so it holds for 16 to 8 bits only, the one change of depth in the table:
                        // 1000 gives 3.89 and so 4, where keeping the high byte would give 3.
                        const long want = in_bytes == out_bytes ? (in_bytes == 2 ? (v[0] << 8 | v[1]) : v[0])
                                                                : std::lround((v[0] << 8 | v[1]) * 255.0 / 65535);
                        ASSERT_EQ(out_bytes == 2 ? (o[0] << 8 | o[1]) : o[0], want) << "pixel " << p << " channel " << k;
                    }
                }
            }
        }
        // An unexpected refusal and a missing one both fail here, and so does a refusal for
        // another reason.
        EXPECT_EQ(failure ? std::optional<E>(failure->error) : std::nullopt, c.refusal);
    }
}

// ---- whole conversions, against libpng's and libjpeg's reading of the new file ----

TEST(ConversionsFromTheOtherFormats, KeepWhatTheTargetHolds) {
    auto grey_alpha = recipe(1, 2, 8, 20, 10);
    grey_alpha.extra = EXTRASAMPLE_UNASSALPHA;
    auto rgba = recipe(2, 4, 8, 20, 10);
    rgba.extra = EXTRASAMPLE_UNASSALPHA;
    TempDir dir;

    // Grey with alpha keeps its transparency: refused into JPEG, kept in PNG.
    const Bytes grey_tiff = libtiff_file(grey_alpha);
    // convert_to_300dpi returns its failure, so a value means refused and nullopt means that the
    // file was written.
    const auto refused = convert_to_300dpi(grey_tiff, dir.path() / "grau.jpg");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->error, E::JpegCannotHoldTransparency);
    // A refused conversion must leave nothing at the target path.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "grau.jpg"));
    ASSERT_EQ(convert_to_300dpi(grey_tiff, dir.path() / "grau.png"), std::nullopt);
    const auto grey_png = libpng_read(read_file(dir.path() / "grau.png"));
    ASSERT_TRUE(grey_png);
    // In PNG, colour type 4 is grey with alpha and 6, further down, is RGB with alpha.
    EXPECT_EQ(grey_png->colour_type, 4);
    // The recipe keeps 8-bit samples in wider integers; narrowing them to bytes loses nothing and
    // gives the form that libpng_read returns.
    EXPECT_EQ(grey_png->samples, Bytes(grey_alpha.samples.begin(), grey_alpha.samples.end()));

    // RGBA with unassociated alpha: every value exact.
    ASSERT_EQ(convert_to_300dpi(libtiff_file(rgba), dir.path() / "farbe.png"), std::nullopt);
    const auto rgba_png = libpng_read(read_file(dir.path() / "farbe.png"));
    ASSERT_TRUE(rgba_png);
    EXPECT_EQ(rgba_png->colour_type, 6);
    EXPECT_EQ(rgba_png->samples, Bytes(rgba.samples.begin(), rgba.samples.end()));

    // A 16-bit BMP's white is white in JPEG as in PNG.
    for (const BmpRow& row : bmp_table()) {
        if (row.recipe.bpp != 16 || row.recipe.width != 3) continue;  // the 3 x 2 pictures with white
        SCOPED_TRACE(row.name);
        const Bytes bmp = bmp_bytes(row.recipe);
        // Each round writes the same two names, so from the second picture on the conversion also
        // has to replace a file that is already there.
        ASSERT_EQ(convert_to_300dpi(bmp, dir.path() / "bmp.png"), std::nullopt);
        const auto png = libpng_read(read_file(dir.path() / "bmp.png"));
        ASSERT_TRUE(png);
        EXPECT_EQ(png->samples, row.expected);
        ASSERT_EQ(convert_to_300dpi(bmp, dir.path() / "bmp.jpg"), std::nullopt);
        const auto jpeg = libjpeg_read(read_file(dir.path() / "bmp.jpg"));
        ASSERT_TRUE(jpeg);
        // One row is 3 pixels of 3 channels, so index 9 is the first value after it. JPEG is
        // lossy, hence the tolerance of 2, and at() throws if the picture came out too small.
        EXPECT_NEAR(jpeg->samples.at(9), 255, 2) << "white, the top row's first pixel";
    }
}

// ---- hostile headers ----------------------------------------------------------------

TEST(HostileInput, RefusesWithAReasonBeforeAllocating) {
    struct Case {
        const char* name;
        Bytes file;
        // Lets TIFF, BMP and WebP cases share one loop. The function gets the bytes owned by the
        // case, which live as long as the rows read from them.
        std::function<RowSourceResult(const Bytes&)> decode;
        E error;
    };
    // A TIFF that claims 2^32-1 x 2^32-1 pixels in one strip.
    auto huge = recipe(1, 1, 8, 2, 2);
    // A valid 2 x 2 picture is written first and only its size is patched, so the rest of the
    // directory stays well formed and the claimed size is what gets tested.
    Bytes huge_tiff = libtiff_file(huge);
    {
        // Width and length are the first two tags of IFD0 as libtiff writes them (LONG
        // or SHORT values at entry + 8): patched to the largest.
        const std::uint32_t ifd = huge_tiff[4] | huge_tiff[5] << 8 | huge_tiff[6] << 16 | std::uint32_t{huge_tiff[7]} << 24;
        for (std::uint32_t e = 0; e < 2; ++e) {
            // A directory starts with a 2-byte count, followed by entries of 12 bytes: with the
            // directory at 8, the first two entries are at 10 and 22.
            const std::size_t entry = ifd + 2 + 12 * e;
            // The type has to be LONG, because a SHORT would use only the first two of the four
            // value bytes set below.
            huge_tiff[entry + 2] = 4, huge_tiff[entry + 3] = 0;  // LONG
            for (int b = 0; b < 4; ++b) huge_tiff[entry + 8 + static_cast<std::size_t>(b)] = 0xFF;
        }
    }
    // A third of the file is too little wherever the directory lies: either the directory itself
    // or part of the compressed strips is cut away.
    Bytes cut_tiff = libtiff_file(with(recipe(2, 3, 8, 64, 64), [](auto& r) { r.compression = 5; }));
    cut_tiff.resize(cut_tiff.size() / 3);
    // The header claims 60000 rows of 180000 bytes, about 10.8 GB, with no pixel data behind it.
    // The size has to be judged before the missing data, or the answer would be SourceEndsEarly.
    BmpRecipe large_bmp{60000, 60000, 24, 0, 40, {}, {}, {}};
    // Rows are 120 bytes, so the picture needs 4800. The 200 given hold one whole row and 80 bytes
    // of the next.
    BmpRecipe short_bmp{40, 40, 24, 0, 40, {}, {}, Bytes(200)};
    // A run of 8 fills the first row and 0 0 ends it; the final 4 is a run length whose index is
    // missing.
    BmpRecipe cut_rle{8, 8, 8, 1, 40, {}, {0, 0xFFFFFF}, {8, 1, 0, 0, 4}};
    // The red mask 0xF0F0 has bits 4 to 7 and 12 to 15 set with a gap between them, so no single
    // shift can take the channel out.
    BmpRecipe bad_mask{2, 2, 16, 3, 40, {0xF0F0, 0x0F00, 0x000F}, {}, Bytes(8)};
    const auto tiff = [](const Bytes& b) { return tiff_rows(b); };
    const auto bmp = [](const Bytes& b) { return bmp_rows(b); };
    const std::vector<Case> cases = {
        {"TiffOfTheLargestSize", huge_tiff, tiff, E::DecodeFailed},
        {"BmpOverTheLimit", bmp_bytes(large_bmp), bmp, E::SourceTooLarge},
        {"BmpWithTooFewRows", bmp_bytes(short_bmp), bmp, E::SourceEndsEarly},
        {"BmpRunsCutOff", bmp_bytes(cut_rle), bmp, E::SourceEndsEarly},
        {"BmpMaskOfTwoRuns", bmp_bytes(bad_mask), bmp, E::DecodeFailed},
        {"WebpThatIsNone", bytes_of("RIFF\x10\0\0\0WEBPVP8 \x04\0\0\0abcd"), [](const Bytes& b) { return webp_rows(b); },
         E::DecodeFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = c.decode(c.file);
        std::optional<ConversionFailure> failure;
        if (auto* f = std::get_if<ConversionFailure>(&result)) {
            failure = *f;
        } else {
            auto& rows = *std::get<std::unique_ptr<RowSource>>(result);
            Bytes row(rows.row_bytes());
            // Reads row by row into one row's buffer, so the test itself never allocates the
            // claimed size. It stops at the first failure and returns nothing if all rows could be
            // read.
            const auto first_failure = [&] {
                std::optional<ConversionFailure> f;
                for (std::uint32_t y = 0; y < rows.height() && !f; ++y) f = rows.read(row.data(), 1);
                return f;
            };
            // The decoder may refuse when opened or at any later row; this branch collects the
            // second kind, so a case need not say which of the two it is.
            failure = first_failure();
            // An encoder that reads twice meets the same end again, not rows left over.
            ASSERT_EQ(rows.restart(), std::nullopt);
            const auto again = first_failure();
            ASSERT_TRUE(again.has_value());
            // The reason after the restart must equal the first one. DecodeFailed is only a
            // fallback for a first pass without failure, which the check after this block reports
            // anyway.
            EXPECT_EQ(again->error, failure ? failure->error : E::DecodeFailed);
        }
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->error, c.error) << conversion_failure_text(*failure);
    }
    // The conversion says why: the size the engine reads is too large to decode.
    TempDir dir;
    // The same bytes gave DecodeFailed from tiff_rows above; a whole conversion has to name the
    // size instead.
    const auto refused = convert_to_300dpi(huge_tiff, dir.path() / "riesig.png");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->error, E::SourceTooLarge);

    // A TIFF cut short fails, at its directory or at the first strip it lacks.
    auto result = tiff(cut_tiff);
    std::optional<ConversionFailure> failure;
    if (auto* f = std::get_if<ConversionFailure>(&result)) {
        failure = *f;
    } else {
        auto& rows = *std::get<std::unique_ptr<RowSource>>(result);
        // The cut file still claims at most 64 x 64 pixels of 3 bytes, 12288 in all, so one buffer
        // for the whole picture is cheap here.
        Bytes all(rows.row_bytes() * rows.height());
        failure = rows.read(all.data(), rows.height());
    }
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error, E::DecodeFailed);
}


// ---- against ImageMagick and dwebp ------------------------------------------------
#ifndef _WIN32

// ImageMagick's decoding of `file`: 8-bit RGBA, or RGB, packed.
std::optional<Bytes> magick_pixels(const Bytes& file, const char* suffix, const char* map) {
    // The directory lives until the function returns, which is after the process has ended, so the
    // input file is there while it is being read.
    TempDir dir;
    const auto path = dir.write(std::string("bild.") + suffix, file);
    // The form "rgba:-" asks for raw samples on standard output with no header, so the output can
    // be compared byte for byte.
    const auto result = run_process("convert", {path.string(), "-depth", "8", std::string(map) + ":-"});
    if (result.status != 0) return std::nullopt;
    return Bytes(result.out.begin(), result.out.end());
}

// The tests skip on a false answer, so a program that cannot be started has to show up here as a
// status other than 0.
bool have_magick() { return run_process("convert", {"-version"}).status == 0; }

TEST(PeerDecodes, ImageMagickReadsTheBmpsAsTheEngineDoes) {
    if (!have_magick()) GTEST_SKIP() << "ImageMagick is not installed (Debian: imagemagick)";
    for (const BmpRow& row : bmp_table()) {
        // magick_pixels asks for 8 bits a channel, so the 10-bit case with its 16-bit rows cannot
        // be compared.
        if (row.layout.bits != 8) continue;
        SCOPED_TRACE(row.name);
        const bool alpha = row.layout.channels == Channels::Rgba;
        const auto magick = magick_pixels(bmp_bytes(row.recipe), "bmp", alpha ? "rgba" : "rgb");
        // ImageMagick 6 reads no alpha bit fields (compression 6) after a 40-byte header.
        if (row.recipe.compression == 6) continue;
        ASSERT_TRUE(magick.has_value());
        // ImageMagick was asked for RGB even where the engine gives grey, so each grey value is
        // repeated three times: 0, 255 becomes 0, 0, 0, 255, 255, 255.
        Bytes expected = row.expected;
        if (row.layout.channels == Channels::Grey) {
            expected.clear();
            for (const std::uint8_t v : row.expected) expected.insert(expected.end(), {v, v, v});
        }
        EXPECT_EQ(*magick, expected);
    }
}

TEST(PeerDecodes, ImageMagickDividesAssociatedAlphaOutAsTheEngineDoes) {
    if (!have_magick()) GTEST_SKIP() << "ImageMagick is not installed (Debian: imagemagick)";
    for (const TiffRow& row : tiff_rows_table()) {
        // The 16-bit rows, which include the 12-bit source, are left out because the peer's output
        // is cut to 8 bits.
        if (row.layout.bits != 8) continue;
        SCOPED_TRACE(row.name);
        const Bytes file = libtiff_file(row.recipe);
        auto rows = rows_or_fail(tiff_rows(file));
        ASSERT_TRUE(rows);
        const Bytes ours = all_rows(*rows);
        const Channels kind = rows->layout().channels;
        const int channels = channel_count(kind);
        // ImageMagick gives CMYK as ink, the rows Adobe's inverted form.
        const bool cmyk = kind == Channels::Cmyk || kind == Channels::CmykAlpha;
        const bool alpha = kind == Channels::GreyAlpha || kind == Channels::Rgba || kind == Channels::CmykAlpha;
        // Grey is requested as RGB, so the two sides can have different strides: grey with alpha
        // takes 2 bytes a pixel in our rows and 4 in ImageMagick's.
        const int colours = cmyk ? 4 : 3, theirs = colours + (alpha ? 1 : 0);
        const auto magick = magick_pixels(file, "tif", cmyk ? (alpha ? "cmyka" : "cmyk") : alpha ? "rgba" : "rgb");
        ASSERT_TRUE(magick.has_value());
        // Checked before the loop, as the pointers below step through the peer's output without
        // any bounds check.
        ASSERT_EQ(magick->size(), std::size_t{rows->width()} * rows->height() * static_cast<std::size_t>(theirs));
        for (std::size_t p = 0; p < std::size_t{rows->width()} * rows->height(); ++p) {
            const std::uint8_t* o = ours.data() + p * static_cast<std::size_t>(channels);
            const std::uint8_t* m = magick->data() + p * static_cast<std::size_t>(theirs);
            const bool grey = channels <= 2;
            // A fully transparent pixel has no colour to compare.
            if (alpha && o[channels - 1] == 0) {
                // The colours are skipped, but both sides still have to agree that the pixel is
                // fully transparent.
                ASSERT_EQ(m[theirs - 1], 0) << "pixel " << p;
                continue;
            }
            for (int c = 0; c < colours; ++c) {
                // Our inverted ink is turned back into plain ink for CMYK, and a grey pixel's one
                // value stands for all three of the peer's colours.
                const int want = cmyk ? 255 - o[c] : o[grey ? 0 : c];
                // ImageMagick divides out to the same 16 bits, and cuts them to 8 but for the
                // black channel, which it rounds (96 over 108: 226.67 gives 227).
                if (cmyk && c == 3 && row.recipe.extra == EXTRASAMPLE_ASSOCALPHA) {
                    // For black 96 under alpha 108 our row holds 29, so `want` is 226 while the
                    // peer gives 227. The other channels and pictures without associated alpha
                    // stay exact.
                    ASSERT_LE(std::abs(m[c] - want), 1) << "pixel " << p << " black";
                    continue;
                }
                ASSERT_EQ(m[c], want) << "pixel " << p << " channel " << c;
            }
            if (alpha) {
                ASSERT_EQ(m[theirs - 1], o[channels - 1]) << "pixel " << p;
            }
        }
    }
}

TEST(PeerDecodes, ImageMagickDividesSixteenBitAssociatedAlphaOutAsTheEngineDoes) {
    if (!have_magick()) GTEST_SKIP() << "ImageMagick is not installed (Debian: imagemagick)";
    TiffRecipe r = recipe(2, 4, 16, 256, 1);
    r.extra = EXTRASAMPLE_ASSOCALPHA;
    for (std::uint32_t i = 0; i < 256; ++i) {
        // The odd factor spreads the alphas over the 16-bit range. Only i = 0 would give 0, and it
        // is raised to 1, so no pixel is fully transparent and each colour can be compared.
        const std::uint32_t a = std::max<std::uint32_t>(1, (i * 7919) % 65536);
        // The remainder by a + 1 keeps the colour within its alpha. For i = 1 the alpha is 7919
        // and the colours are 13331 % 7920 = 5411, then 5412 and 5413.
        for (int c = 0; c < 3; ++c) r.samples[4 * i + c] = (i * 13331 + static_cast<std::uint32_t>(c)) % (a + 1);
        r.samples[4 * i + 3] = a;
    }
    const Bytes file = libtiff_file(r);
    auto rows = rows_or_fail(tiff_rows(file));
    ASSERT_TRUE(rows);
    TempDir dir;
    const auto path = dir.write("bild.tif", file);
    // The high byte must come first, because that is how the engine's 16-bit rows lie in memory.
    const auto magick = run_process("convert", {path.string(), "-depth", "16", "-endian", "MSB", "rgba:-"});
    ASSERT_EQ(magick.status, 0) << magick.err;
    // No tolerance at 16 bits: both sides have to round the division to the same value.
    EXPECT_EQ(Bytes(magick.out.begin(), magick.out.end()), all_rows(*rows));
}

TEST(PeerDecodes, DwebpDecodesLossyWebpAsTheEngineDoes) {
    if (run_process("dwebp", {"-version"}).status != 0) GTEST_SKIP() << "dwebp is not installed (Debian: webp)";
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "RGBA" : "RGB");
        // Lossy WebP keeps its colour channels at half size, 27 x 16 here. The odd width and
        // height bring in the last column and row, which have only part of a colour block.
        const std::uint32_t w = 53, h = 31;
        Bytes samples;
        for (const std::uint32_t v : sample_values(std::size_t{w} * h * (alpha ? 4 : 3), 8)) {
            samples.push_back(static_cast<std::uint8_t>(v));
        }
        // The flag false selects lossy coding, here at quality 75. The decoded rows therefore
        // differ from `samples`, and dwebp's output is the yardstick instead.
        const Bytes file = libwebp_file(w, h, samples, alpha, false, 75);
        auto rows = rows_or_fail(webp_rows(file));
        ASSERT_TRUE(rows);
        TempDir dir;
        const auto path = dir.write("bild.webp", file);
        // PAM: RGBA whatever the file holds, after a text header ending in ENDHDR.
        const auto result = run_process("dwebp", {path.string(), "-pam", "-o", "-"});
        ASSERT_EQ(result.status, 0) << result.err;
        const auto end = result.out.find("ENDHDR\n");
        ASSERT_NE(end, std::string::npos);
        // The 7 is the length of "ENDHDR\n"; the pixels begin right after that line break.
        const std::string pixels = result.out.substr(end + 7);
        ASSERT_EQ(pixels.size(), std::size_t{w} * h * 4);
        const Bytes ours = all_rows(*rows);
        const std::size_t channels = alpha ? 4 : 3;
        for (std::size_t p = 0; p < std::size_t{w} * h; ++p) {
            // Without alpha the loop ends at 3, so the fourth byte that dwebp adds to each pixel
            // is stepped over and not compared.
            for (std::size_t c = 0; c < channels; ++c) {
                // The output is held as char, which may be signed, so a byte of 200 could read as
                // -56 without the cast.
                ASSERT_EQ(static_cast<std::uint8_t>(pixels[4 * p + c]), ours[channels * p + c]) << "pixel " << p;
            }
        }
    }
}

#endif

}  // namespace
}  // namespace korvane::test
