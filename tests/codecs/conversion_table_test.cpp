// Every kind of source the engine decodes itself, converted to every target: what the
// target can hold is judged from the file's own header and pixels, the pixel grid and
// values are kept (exactly in PNG and TIFF, within JPEG's quality 100 otherwise),
// refusals write nothing, and the Exif and the ICC profile arrive byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>

#include "core/conversion/conversion.hpp"
#include "core/conversion/profiles.hpp"
#include "core/formats/image_header.hpp"
#include "core/formats/tiff_ifd.hpp"
#include "core/formats/zlib_stream.hpp"
#include "core/conversion/read_back_check.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/codecs/reference_codecs.hpp"
#ifdef KORVANE_TEST_LIBTIFF
#include "tests/codecs/libtiff_reference.hpp"
#endif
#include "tests/support/fixtures.hpp"
#include "tests/support/metadata_splice.hpp"

namespace korvane::test {
namespace {

// Neither side is a multiple of 8 (37 = 4 * 8 + 5, 23 = 2 * 8 + 7), so JPEG blocks are only partly
// filled at the right and bottom edges, and packed rows of less than 8 bits end inside a byte.
// rgba_png() addresses column 5 of row 11, so the picture must stay larger than that.
constexpr std::uint32_t w = 37, h = 23;
using E = ConversionError;

Bytes read_file(const std::filesystem::path& path) {
    // A file that cannot be opened gives empty bytes, not an error; callers notice it when they
    // check or decode the result.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A source file and the pixels a converted file must show.
struct Source {
    Bytes file;
    Picture expected;  // the pixels as decoded to 8 bits, alpha dropped
    Picture stored;    // as a TIFF holds them: the channels and depth as stored, CMYK as ink
};

struct Row {
    std::string name;
    std::function<Source()> make;
    std::optional<E> into_jpeg;  // the refusal, or nullopt: written
    std::optional<E> into_png;
    std::optional<E> into_tiff;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// Samples of `layout` pictures packed as PNG stores them.
Source png_of(const Picture& p, int colour_type, bool interlaced = false) {
    PngRecipe recipe{p.width, p.height, colour_type, p.layout.bits, interlaced, p.pixels, {}, {}, {}};
    Picture expected{p.width, p.height, {colour_type == 0 || colour_type == 4 ? Channels::Grey : Channels::Rgb, 8}, {}};
    const std::size_t bytes = p.layout.bits / 8;
    const int channels = channel_count(p.layout.channels);
    const int colour = colour_type == 4 || colour_type == 6 ? channels - 1 : channels;
    for (std::size_t i = 0; i < p.pixels.size(); i += bytes * channels) {
        for (int c = 0; c < colour; ++c) {
            const std::size_t at = i + c * bytes;
            // libpng's scaling of 16 bits to 8: (v * 255 + 32895) >> 16
            const unsigned v = bytes == 2 ? (p.pixels[at] << 8 | p.pixels[at + 1]) : p.pixels[at];
            expected.pixels.push_back(static_cast<std::uint8_t>(bytes == 2 ? (v * 255 + 32895) >> 16 : v));
        }
    }
    return {libpng_file(recipe), expected, p};
}

// A grey PNG of `depth` 1, 2 or 4 bits: its samples packed, and the 8-bit values.
Source low_depth_grey(int depth) {
    std::mt19937 random(static_cast<unsigned>(depth));
    const int levels = 1 << depth;
    const std::size_t stride = (std::size_t{w} * depth + 7) / 8;
    PngRecipe recipe{w, h, 0, depth, false, Bytes(stride * h, 0), {}, {}, {}};
    Picture expected{w, h, {Channels::Grey, 8}, {}};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const unsigned v = random() % levels;
            const std::size_t bit = std::size_t{x} * depth;
            recipe.samples[y * stride + bit / 8] |= static_cast<std::uint8_t>(v << (8 - depth - bit % 8));
            expected.pixels.push_back(static_cast<std::uint8_t>(v * 255 / (levels - 1)));
        }
    }
    return {libpng_file(recipe), expected, expected};
}

// An 8-bit palette PNG using entries 0..3 at random (and entry 4 nowhere).
Source palette_png(bool grey, std::optional<Bytes> trns) {
    std::mt19937 random(3);
    const Bytes colours = grey ? Bytes{0, 0, 0, 90, 90, 90, 180, 180, 180, 255, 255, 255, 40, 40, 40}
                               : Bytes{255, 0, 0, 0, 128, 0, 10, 20, 250, 200, 200, 30, 9, 9, 9};
    const bool alpha = trns.has_value();
    PngRecipe recipe{w, h, 3, 8, false, {}, colours, trns, {}};
    Picture expected{w, h, {grey ? Channels::Grey : Channels::Rgb, 8}, {}};
    Picture stored{w, h, {grey ? (alpha ? Channels::GreyAlpha : Channels::Grey) : (alpha ? Channels::Rgba : Channels::Rgb), 8}, {}};
    for (std::uint32_t i = 0; i < w * h; ++i) {
        const std::uint8_t index = static_cast<std::uint8_t>(random() % 4);
        recipe.samples.push_back(index);
        for (int c = 0; c < (grey ? 1 : 3); ++c) expected.pixels.push_back(colours[index * 3 + c]);
        for (int c = 0; c < (grey ? 1 : 3); ++c) stored.pixels.push_back(colours[index * 3 + c]);
        if (alpha) stored.pixels.push_back(index < trns->size() ? (*trns)[index] : 255);
    }
    return {libpng_file(recipe), expected, stored};
}

// RGB whose first pixel's colour is the colour key (tRNS): transparent wherever it occurs.
Source keyed_rgb(int bits) {
    const Picture p = pattern(w, h, {Channels::Rgb, bits});
    const std::size_t b = static_cast<std::size_t>(bits / 8), pixel = 3 * b;
    const Bytes key(p.pixels.begin(), p.pixels.begin() + static_cast<std::ptrdiff_t>(pixel));
    Bytes trns;  // three 16-bit values, of which an 8-bit picture uses the low bytes
    for (std::size_t c = 0; c < 3; ++c) {
        trns.push_back(b == 2 ? key[2 * c] : 0);
        trns.push_back(b == 2 ? key[2 * c + 1] : key[c]);
    }
    Source source = png_of(p, 2);
    source.file = libpng_file({w, h, 2, bits, false, p.pixels, {}, trns, {}});
    Picture stored{w, h, {Channels::Rgba, bits}, {}};
    for (std::size_t at = 0; at < p.pixels.size(); at += pixel) {
        const bool transparent = std::equal(key.begin(), key.end(), p.pixels.begin() + static_cast<std::ptrdiff_t>(at));
        stored.pixels.insert(stored.pixels.end(), p.pixels.begin() + static_cast<std::ptrdiff_t>(at),
                             p.pixels.begin() + static_cast<std::ptrdiff_t>(at + pixel));
        for (std::size_t i = 0; i < b; ++i) stored.pixels.push_back(transparent ? 0 : 0xFF);
    }
    source.stored = stored;
    return source;
}

// An 8-bit RGB or grey PNG of one colour but for one pixel, `odd`, with a colour key
// (tRNS) on `key`, stored in 16 bits as PNG stores it: the picture is fully opaque unless
// `odd` is the key in every channel.
Source keyed_png(const Bytes& odd, const Bytes& key, bool interlaced = false) {
    const bool grey = odd.size() == 1;
    const Bytes background = grey ? Bytes{200} : Bytes{200, 150, 100};
    Picture expected{w, h, {grey ? Channels::Grey : Channels::Rgb, 8}, {}};
    for (std::uint32_t i = 0; i < w * h; ++i) {
        const Bytes& pixel = i == w * 11 + 5 ? odd : background;
        expected.pixels.insert(expected.pixels.end(), pixel.begin(), pixel.end());
    }
    Bytes trns;
    for (const std::uint8_t v : key) trns.insert(trns.end(), {0, v});
    const PngRecipe recipe{w, h, grey ? 0 : 2, 8, interlaced, expected.pixels, {}, trns, {}};
    // A TIFF holds the key as an alpha channel.
    const std::size_t channels = odd.size();
    Picture stored{w, h, {grey ? Channels::GreyAlpha : Channels::Rgba, 8}, {}};
    for (std::size_t at = 0; at < expected.pixels.size(); at += channels) {
        const auto pixel = std::span(expected.pixels).subspan(at, channels);
        stored.pixels.insert(stored.pixels.end(), pixel.begin(), pixel.end());
        stored.pixels.push_back(std::equal(pixel.begin(), pixel.end(), key.begin()) ? 0 : 0xFF);
    }
    return {libpng_file(recipe), expected, stored};
}

Source rgba_png(bool one_transparent) {
    // The table's RgbaPngAllOpaque row needs pattern() to give every pixel full alpha; otherwise
    // its conversion to JPEG would be refused.
    Picture p = pattern(w, h, {Channels::Rgba, 8});
    // The alpha of column 5 in row 11, at byte 4 * (37 * 11 + 5) + 3 = 1651. 0xFE is one step
    // below opaque, so the refusal has to come from looking at every pixel for exactly 0xFF, with
    // no tolerance.
    if (one_transparent) p.pixels[4 * (w * 11 + 5) + 3] = 0xFE;
    return png_of(p, 6);
}

Source jpeg_of(const Picture& p, bool progressive) {
    const Bytes file = libjpeg_file(p, 92, false, progressive);
    const auto decoded = libjpeg_read(file);
    Picture expected{p.width, p.height, p.layout, decoded ? decoded->samples : Bytes{}};
    Picture stored = expected;
    if (p.layout.channels == Channels::Cmyk) {
        for (auto& b : stored.pixels) b = static_cast<std::uint8_t>(~b);  // libjpeg gives Adobe's inverted form
    }
    return {file, expected, stored};
}

std::vector<Row> rows() {
    const auto rgb = pattern(w, h, {Channels::Rgb, 8});
    return {
        {"RgbPng", [rgb] { return png_of(rgb, 2); }, {}, {}, {}},
        {"RgbaPngAllOpaque", [] { return rgba_png(false); }, {}, {}, {}},
        {"RgbaPngOnePixelNotOpaque", [] { return rgba_png(true); }, E::JpegCannotHoldTransparency, {}, {}},
        {"GreyAlphaPngAllOpaque", [] { return png_of(pattern(w, h, {Channels::GreyAlpha, 8}), 4); }, {}, {}, {}},
        {"PalettePng", [] { return palette_png(false, {}); }, {}, {}, {}},
        {"PalettePngOfGreyEntries", [] { return palette_png(true, {}); }, {}, {}, {}},
        {"PaletteWithAUsedTransparentEntry", [] { return palette_png(false, Bytes{255, 0x80}); },
         E::JpegCannotHoldTransparency, {}, {}},
        {"RgbPngWithAColourKey", [] { return keyed_rgb(8); }, E::JpegCannotHoldTransparency, {}, {}},
        {"Rgb16BitPngWithAColourKey", [] { return keyed_rgb(16); }, E::JpegCannotHoldTransparency, {}, {}},
        {"InterlacedRgba16BitPng", [] { return png_of(pattern(w, h, {Channels::Rgba, 16}), 6, true); }, {}, {}, {}},
        {"PaletteWithOnlyAnUnusedEntryTransparent", [] { return palette_png(false, Bytes{255, 255, 255, 255, 0}); }, {}, {}, {}},
        {"Grey1Bit", [] { return low_depth_grey(1); }, {}, {}, {}},
        {"Grey2Bit", [] { return low_depth_grey(2); }, {}, {}, {}},
        {"Grey4Bit", [] { return low_depth_grey(4); }, {}, {}, {}},
        {"Grey8Bit", [] { return png_of(pattern(w, h, {Channels::Grey, 8}), 0); }, {}, {}, {}},
        {"Grey16Bit", [] { return png_of(pattern(w, h, {Channels::Grey, 16}), 0); }, {}, {}, {}},
        {"Rgb16BitPng", [] { return png_of(pattern(w, h, {Channels::Rgb, 16}), 2); }, {}, {}, {}},
        {"Rgba16BitPng", [] { return png_of(pattern(w, h, {Channels::Rgba, 16}), 6); }, {}, {}, {}},
        {"GreyAlpha16BitPng", [] { return png_of(pattern(w, h, {Channels::GreyAlpha, 16}), 4); }, {}, {}, {}},
        {"InterlacedPng", [rgb] { return png_of(rgb, 2, true); }, {}, {}, {}},
        // A colour key makes transparent only the pixels that match it in every channel.
        {"RgbKeyOnAColourUsed", [] { return keyed_png({10, 20, 30}, {10, 20, 30}); }, E::JpegCannotHoldTransparency, {}, {}},
        {"RgbKeyUsedButForRed", [] { return keyed_png({11, 20, 30}, {10, 20, 30}); }, {}, {}, {}},
        {"RgbKeyUsedButForGreen", [] { return keyed_png({10, 21, 30}, {10, 20, 30}); }, {}, {}, {}},
        {"RgbKeyUsedButForBlue", [] { return keyed_png({10, 20, 31}, {10, 20, 30}); }, {}, {}, {}},
        {"RgbKeyUsedButForBlueInterlaced", [] { return keyed_png({10, 20, 31}, {10, 20, 30}, true); }, {}, {}, {}},
        {"GreyKeyOnAGreyUsed", [] { return keyed_png({90}, {90}); }, E::JpegCannotHoldTransparency, {}, {}},
        {"GreyKeyOnAGreyUnused", [] { return keyed_png({91}, {90}); }, {}, {}, {}},
        {"BaselineJpeg", [rgb] { return jpeg_of(rgb, false); }, {}, {}, {}},
        {"ProgressiveJpeg", [rgb] { return jpeg_of(rgb, true); }, {}, {}, {}},
        {"GreyJpeg", [] { return jpeg_of(pattern(w, h, {Channels::Grey, 8}), false); }, {}, {}, {}},
        {"CmykJpeg", [] { return jpeg_of(pattern(w, h, {Channels::Cmyk, 8}), false); }, {}, E::PngCannotHoldCmyk, {}},
        {"ProgressiveCmykJpeg", [] { return jpeg_of(pattern(w, h, {Channels::Cmyk, 8}), true); }, {}, E::PngCannotHoldCmyk, {}},
    };
}

class ConversionTable : public testing::TestWithParam<Row> {};

TEST_P(ConversionTable, EveryTarget) {
    const Row& row = GetParam();
    const Source source = row.make();
    ASSERT_FALSE(source.file.empty());
    const auto header = read_image_header(source.file);
    ASSERT_TRUE(std::holds_alternative<ImageInfo>(header));
    const bool from_png = std::get<ImageInfo>(header).format == Format::Png;

    for (const auto& [extension, refusal] :
         {std::pair{std::string(".jpg"), row.into_jpeg}, std::pair{std::string(".png"), row.into_png},
          std::pair{std::string(".tif"), row.into_tiff}}) {
        SCOPED_TRACE(extension);
        TempDir dir;
        const auto target = dir.path() / ("neu" + extension);
        const auto failure = convert_to_300dpi(source.file, target);
        if (refusal) {
            ASSERT_TRUE(failure.has_value()) << "written, but should be refused";
            EXPECT_EQ(failure->error, *refusal) << conversion_failure_text(*failure);
            EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a refusal left a file behind";
            continue;
        }
        ASSERT_FALSE(failure.has_value()) << conversion_failure_text(*failure);
        const Bytes out = read_file(target);
        EXPECT_TRUE(declares_300dpi(out, w, h));
        if (extension == ".tif") {
            EXPECT_EQ(std::get<ImageInfo>(read_image_header(out)).format, Format::Tiff);
#ifdef KORVANE_TEST_LIBTIFF
            const auto decoded = libtiff_read(out);
            ASSERT_TRUE(decoded.has_value());
            const Channels channels = source.stored.layout.channels;
            EXPECT_EQ(decoded->samples_per_pixel, channel_count(channels));
            EXPECT_EQ(decoded->bits, source.stored.layout.bits);
            EXPECT_EQ(decoded->photometric, channels == Channels::Cmyk                                  ? 5
                                            : channels == Channels::Grey || channels == Channels::GreyAlpha ? 1
                                                                                                          : 2);
            EXPECT_TRUE(decoded->samples == source.stored.pixels) << "the TIFF holds other samples than the source";
            EXPECT_EQ(decoded->x_resolution, 300.0f);
            EXPECT_EQ(decoded->y_resolution, 300.0f);
            EXPECT_EQ(decoded->resolution_unit, 2);
#endif
        } else if (extension == ".png") {
            const auto decoded = libpng_read(out);
            ASSERT_TRUE(decoded.has_value());
            if (!from_png) {
                // From JPEG: the very values libjpeg decodes, grey as one channel.
                EXPECT_EQ(decoded->colour_type, source.expected.layout.channels == Channels::Grey ? 0 : 2);
                EXPECT_TRUE(decoded->samples == source.expected.pixels) << "PNG pixels differ from the JPEG's";
            }
        } else {
            const auto decoded = libjpeg_read(out);
            ASSERT_TRUE(decoded.has_value());
            if (from_png) {
                EXPECT_EQ(decoded->components, channel_count(source.expected.layout.channels));
                EXPECT_GE(psnr(source.expected.pixels, decoded->samples), 45.0);
            }
        }
    }
}

// The row names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Sources, ConversionTable, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

// An ICC profile whose header is sound (libpng checks it) but which holds no tags at all,
// so no colour space can be built from it (Qt's parser rejects it); the rest is noise.
Bytes tagless_icc(std::size_t size, std::string_view colour_space = "RGB ") {
    Bytes icc(size);
    std::mt19937 random(static_cast<unsigned>(size));
    for (auto& b : icc) b = static_cast<std::uint8_t>(random());
    const auto put = [&](std::size_t at, std::string_view text) { std::copy(text.begin(), text.end(), icc.begin() + static_cast<std::ptrdiff_t>(at)); };
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) icc[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    std::fill(icc.begin(), icc.begin() + 132, std::uint8_t{0});
    put32(0, static_cast<std::uint32_t>(size));
    put32(8, 0x02100000);
    put(12, "mntr");
    put(16, colour_space);
    put(20, "XYZ ");
    put(36, "acsp");
    put32(68, 0x0000F6D6);  // the D50 white point the PCS needs
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    put32(128, 0);  // no tags
    return icc;
}

// A profile that no colour-management library would parse still goes along as it is
// stored, split over APP2 chunks when it is larger than one segment.
TEST(ConversionProfiles, TheIccProfileArrivesByteForByteBothWays) {
    for (const std::size_t size : {std::size_t{700}, std::size_t{150000}}) {
        const Bytes icc = tagless_icc(size);
        const Picture rgb = pattern(w, h, {Channels::Rgb, 8});
        PngRecipe recipe{w, h, 2, 8, false, rgb.pixels, {}, {}, icc};
        TempDir dir;
        ASSERT_EQ(convert_to_300dpi(libpng_file(recipe), dir.path() / "a.jpg"), std::nullopt);
        const auto jpeg = libjpeg_read(read_file(dir.path() / "a.jpg"));
        ASSERT_TRUE(jpeg.has_value());
        ASSERT_TRUE(jpeg->icc.has_value());
        EXPECT_TRUE(*jpeg->icc == icc) << "PNG to JPEG";

        ASSERT_EQ(convert_to_300dpi(libjpeg_file(rgb, 95, true, false, icc), dir.path() / "b.png"), std::nullopt);
        const auto png = libpng_read(read_file(dir.path() / "b.png"));
        ASSERT_TRUE(png.has_value());
        ASSERT_TRUE(png->icc.has_value());
        EXPECT_TRUE(*png->icc == icc) << "JPEG to PNG";
    }
}

// The profile must describe the colours of the file written, so where the pixels are
// encoded again a grey profile on colour pixels is refused, and grey pixels under a
// colour profile (a palette of grey entries too) become colour.
TEST(ConversionProfiles, TheIccProfileMustDescribeThePixelsWritten) {
    const Bytes grey_icc = tagless_icc(700, "GRAY");
    const Bytes rgb_icc = tagless_icc(700, "RGB ");
    const auto png_with = [](const Source& source, const Bytes& icc) {
        return with_png_chunks(source.file, {{"iCCP", concat(bytes_of(std::string_view("Profil\0\0", 8)), deflate_bytes(icc))}});
    };
    const Picture rgb = pattern(w, h, {Channels::Rgb, 8});
    const Picture grey = pattern(w, h, {Channels::Grey, 8});
    struct Case {
        std::string name;
        Bytes file;
        const Bytes* icc;
        std::string extension;
        std::optional<E> refusal;
        int channels = 0;  // of the file written
    };
    const std::vector<Case> cases{
        {"GreyProfileOnRgbPngIntoJpeg", png_with(png_of(rgb, 2), grey_icc), &grey_icc, ".jpg", E::IccDoesNotMatchPixels},
        {"GreyProfileOnRgbJpegIntoPng", libjpeg_file(rgb, 95, true, false, grey_icc), &grey_icc, ".png", E::IccDoesNotMatchPixels},
        // Grey under a colour profile becomes RGB with R = G = B: pixels and profile both survive.
        {"RgbProfileOnGreyPngIntoJpeg", png_with(png_of(grey, 0), rgb_icc), &rgb_icc, ".jpg", {}, 3},
        {"RgbProfileOnGreyJpegIntoPng", libjpeg_file(grey, 95, true, false, rgb_icc), &rgb_icc, ".png", {}, 3},
        {"GreyProfileOnGreyPngIntoJpeg", png_with(png_of(grey, 0), grey_icc), &grey_icc, ".jpg", {}, 1},
        {"GreyProfileOnGreyJpegIntoPng", libjpeg_file(grey, 95, true, false, grey_icc), &grey_icc, ".png", {}, 1},
        {"RgbProfileOnRgbJpegIntoPng", libjpeg_file(rgb, 95, true, false, rgb_icc), &rgb_icc, ".png", {}, 3},
        {"RgbProfileOnGreyPaletteIntoJpeg", png_with(palette_png(true, {}), rgb_icc), &rgb_icc, ".jpg", {}, 3},
        {"GreyProfileOnGreyPaletteIntoJpeg", png_with(palette_png(true, {}), grey_icc), &grey_icc, ".jpg", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto target = dir.path() / ("neu" + c.extension);
        const auto failure = convert_to_300dpi(c.file, target);
        if (c.refusal) {
            EXPECT_TRUE(failure.has_value()) << "written, but should be refused";
            if (failure) {
                EXPECT_EQ(failure->error, *c.refusal) << conversion_failure_text(*failure);
            }
            EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a refusal left a file behind";
            continue;
        }
        if (failure) {
            ADD_FAILURE() << "refused: " << conversion_failure_text(*failure);
            continue;
        }
        const Bytes out = read_file(target);
        std::optional<Bytes> icc;
        int channels = 0;
        if (c.extension == ".jpg") {
            const auto decoded = libjpeg_read(out);
            ASSERT_TRUE(decoded.has_value());
            icc = decoded->icc;
            channels = decoded->components;
        } else {
            const auto decoded = libpng_read(out);
            ASSERT_TRUE(decoded.has_value());
            icc = decoded->icc;
            channels = decoded->colour_type == 0 ? 1 : 3;
        }
        EXPECT_EQ(channels, c.channels);
        ASSERT_TRUE(icc.has_value());
        EXPECT_TRUE(*icc == *c.icc) << "the profile did not arrive as stored";
    }
}

// Gives nullopt when the profiles cannot be read, there is no Exif, its TIFF data does not open or
// the tag is absent. An unreadable first directory makes std::get throw instead, which GoogleTest
// reports as a failure.
std::optional<std::uint32_t> orientation_of(const Bytes& file) {
    const auto read = read_profiles(file);
    const auto* profiles = std::get_if<Profiles>(&read);
    if (profiles == nullptr || !profiles->exif) return std::nullopt;
    const auto data = TiffData::open(*profiles->exif);
    if (!data) return std::nullopt;
    const auto ifd0 = data->ifd(data->first_ifd());
    // 274 is the TIFF tag for the orientation.
    const auto* entry = std::get<Ifd>(ifd0).find(274);
    return entry ? data->unsigned_value(*entry) : std::nullopt;
}

TEST(ConversionProfiles, TheExifGoesAlongWithItsOrientationAndSays300) {
    const auto tiff = TiffBuilder(ByteOrder::Big).resolution({72, 1}, {72, 1}, 2).shorts(274, {6}).build();
    const Bytes png = with_exif(png_of(pattern(w, h, {Channels::Rgb, 8}), 2).file, tiff);
    TempDir dir;
    ASSERT_EQ(convert_to_300dpi(png, dir.path() / "a.jpg"), std::nullopt);
    const Bytes jpeg = read_file(dir.path() / "a.jpg");
    EXPECT_EQ(orientation_of(jpeg), 6U);
    const auto info = std::get<ImageInfo>(read_image_header(jpeg));
    ASSERT_EQ(info.fields.size(), 2U) << "JFIF and Exif";
    EXPECT_EQ(info.fields[1].kind, FieldKind::Exif);
    EXPECT_TRUE(declares_300dpi(jpeg, w, h));

    ASSERT_EQ(convert_to_300dpi(jpeg, dir.path() / "b.png"), std::nullopt);
    const Bytes back = read_file(dir.path() / "b.png");
    EXPECT_EQ(orientation_of(back), 6U);
    EXPECT_TRUE(declares_300dpi(back, w, h));
}

// libpng reads an animated PNG's default image only; the other frames would be lost.
TEST(ConversionFromPng, AnAnimationIsRefusedNotCutToItsFirstFrame) {
    Bytes png = png_of(pattern(w, h, {Channels::Rgb, 8}), 2).file;
    const Bytes actl_data = {0, 0, 0, 2, 0, 0, 0, 0};  // two frames, played for ever
    Bytes actl = {0, 0, 0, 8, 'a', 'c', 'T', 'L'};
    append(actl, actl_data);
    const std::uint32_t crc = png_chunk_crc("acTL", actl_data);
    for (int shift = 24; shift >= 0; shift -= 8) actl.push_back(static_cast<std::uint8_t>(crc >> shift));
    png.insert(png.begin() + 33, actl.begin(), actl.end());  // right after IHDR
    TempDir dir;
    const auto failure = convert_to_300dpi(png, dir.path() / "a.jpg");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error, E::SeveralPictures);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace korvane::test

namespace korvane::test {
namespace {

// A picture of one value everywhere, 16 bits.
Picture flat16(Channels channels, std::uint16_t value) {
    Picture p{w, h, {channels, 16}, {}};
    for (std::uint32_t i = 0; i < w * h * static_cast<std::uint32_t>(channel_count(channels)); ++i) {
        p.pixels.push_back(static_cast<std::uint8_t>(value >> 8));
        p.pixels.push_back(static_cast<std::uint8_t>(value));
    }
    return p;
}

// 0xFF00 is 254.01 in 8 bits: rounded 254, where cutting off the low byte gives 255. A
// flat picture comes out of JPEG at quality 100 exactly, grey and colour alike.
TEST(DepthAndColourRule, SixteenBitsIntoJpegAreRoundedForGreyAndColourAlike) {
    for (const auto& [channels, colour_type] : {std::pair{Channels::Grey, 0}, std::pair{Channels::Rgb, 2}}) {
        SCOPED_TRACE(colour_type);
        const Picture p = flat16(channels, 0xFF00);
        TempDir dir;
        ASSERT_EQ(convert_to_300dpi(libpng_file({w, h, colour_type, 16, false, p.pixels, {}, {}, {}}), dir.path() / "a.jpg", {}),
                  std::nullopt);
        const auto jpeg = libjpeg_read(read_file(dir.path() / "a.jpg"));
        ASSERT_TRUE(jpeg.has_value());
        EXPECT_EQ(jpeg->components, channel_count(channels));
        EXPECT_TRUE(std::all_of(jpeg->samples.begin(), jpeg->samples.end(), [](std::uint8_t v) { return v == 254; }));
    }
}

// A grey picture whose profile describes RGB: a grey PNG or TIFF would have to drop the
// profile, so the pixels become RGB with R = G = B and the profile goes along.
TEST(DepthAndColourRule, GreyWithAnRgbProfileBecomesRgbWherePixelsAndProfileBothSurvive) {
    const Bytes icc = tagless_icc(700);  // says "RGB "
    const Picture grey = pattern(w, h, {Channels::Grey, 8}, 4);
    const auto expect_rgb_of = [](const Bytes& grey_samples) {
        Bytes out;
        for (const auto v : grey_samples) out.insert(out.end(), {v, v, v});
        return out;
    };
    const Bytes jpeg = libjpeg_file(grey, 95, true, false, icc);
    const auto decoded = libjpeg_read(jpeg);
    ASSERT_TRUE(decoded.has_value());
    TempDir dir;
    {
        SCOPED_TRACE("grey JPEG into PNG");
        ASSERT_EQ(convert_to_300dpi(jpeg, dir.path() / "a.png", {}), std::nullopt);
        const auto png = libpng_read(read_file(dir.path() / "a.png"));
        ASSERT_TRUE(png.has_value());
        EXPECT_EQ(png->colour_type, 2);
        EXPECT_TRUE(png->samples == expect_rgb_of(decoded->samples));
        EXPECT_TRUE(png->icc == icc);
    }
#ifdef KORVANE_TEST_LIBTIFF
    {
        SCOPED_TRACE("grey JPEG into TIFF");
        ASSERT_EQ(convert_to_300dpi(jpeg, dir.path() / "c.tif", {}), std::nullopt);
        const auto tiff = libtiff_read(read_file(dir.path() / "c.tif"));
        ASSERT_TRUE(tiff.has_value());
        EXPECT_EQ(tiff->photometric, 2);
        EXPECT_TRUE(tiff->samples == expect_rgb_of(decoded->samples));
        EXPECT_TRUE(tiff->icc == icc);
    }
#endif
}

// CMYK goes where it can be held as CMYK: into TIFF as ink amounts with its profile; PNG
// refuses it with a reason that names TIFF.
TEST(DepthAndColourRule, CmykStaysCmykWhereTheTargetHoldsItAndPngsRefusalNamesTiff) {
    Bytes icc = tagless_icc(900);
    std::copy_n("CMYK", 4, icc.begin() + 16);
    const Picture cmyk = pattern(w, h, {Channels::Cmyk, 8}, 6);
    const Bytes jpeg = libjpeg_file(cmyk, 95, true, false, icc);
    TempDir dir;
    const auto refused = convert_to_300dpi(jpeg, dir.path() / "a.png", {});
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(conversion_failure_text(*refused).find("TIFF"), std::string::npos) << conversion_failure_text(*refused);
#ifdef KORVANE_TEST_LIBTIFF
    ASSERT_EQ(convert_to_300dpi(jpeg, dir.path() / "a.tif", {}), std::nullopt);
    const auto tiff = libtiff_read(read_file(dir.path() / "a.tif"));
    ASSERT_TRUE(tiff.has_value());
    EXPECT_EQ(tiff->photometric, 5);
    EXPECT_EQ(tiff->samples_per_pixel, 4);
    EXPECT_TRUE(tiff->icc == icc);
#endif
}

}  // namespace
}  // namespace korvane::test
