// The engine's encoders against libpng and libjpeg: the band-parallel PNG is one valid
// stream with every value kept, and the JPEG is what libjpeg itself writes at quality
// 100, 4:4:4, with optimised Huffman tables.

#include <gtest/gtest.h>

#include <algorithm>

#include <zlib.h>

#include "core/codecs/jpeg_encode.hpp"
#include "core/codecs/png_encode.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/codecs/reference_codecs.hpp"

namespace korvane::test {
namespace {

// The PNG colour type and depth a layout is stored as.
std::pair<int, int> png_type_of(PixelLayout layout) {
    // CMYK layouts have no PNG colour type and leave the switch for {-1, 0}, a pair no decoded PNG
    // can match.
    switch (layout.channels) {
        case Channels::Grey: return {0, layout.bits};
        case Channels::GreyAlpha: return {4, layout.bits};
        case Channels::Rgb: return {2, layout.bits};
        case Channels::Rgba: return {6, layout.bits};
        case Channels::Cmyk:
        case Channels::CmykAlpha: break;
    }
    return {-1, 0};
}

// The IDAT data joined and inflated by zlib itself, which checks the Adler-32.
int inflate_status(const Bytes& png) {
    Bytes stream;
    // The walk starts behind the 8-byte signature. Twelve bytes are the least a chunk takes: four
    // of length, four of type and four of CRC around empty data.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = (std::size_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        if (std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4), png.begin() + static_cast<std::ptrdiff_t>(at + 8)) == "IDAT") {
            // Chunks are joined without their own headers and CRCs, because the zlib stream runs
            // on across IDAT borders and a band need not begin at a chunk of its own.
            stream.insert(stream.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        }
        // The length field counts the data alone, so the step adds the 12 bytes around it: an IEND
        // of length 0 moves on by 12.
        at += 12 + length;
    }
    // uncompress fails with Z_BUF_ERROR when the output does not fit. The largest picture inflated
    // here is 1500 by 1200 RGB, 1200 rows of 1 + 4500 bytes or about 5.4 million, well inside
    // these 64 MiB; a larger case may need more room.
    Bytes out(64 << 20);
    uLongf size = static_cast<uLongf>(out.size());
    return uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size()));
}

struct PngCase {
    std::string name;
    PixelLayout layout;
    std::uint32_t width, height;
    unsigned threads;
    std::uint32_t band_rows;  // 0: the encoder's choice
};

// googletest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of the
// type it prints. Without it a parameter is shown as raw bytes.
void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

// The plain TESTs named PngEncoder further down do not clash with this fixture: the parametrised
// ones run under the suite name Layouts/PngEncoder.
class PngEncoder : public testing::TestWithParam<PngCase> {};

TEST_P(PngEncoder, BandsJoinIntoOneStreamThatLibpngReadsAsTheSource) {
    const PngCase& c = GetParam();
    const Picture picture = pattern(c.width, c.height, c.layout, 7);
    const Encoded png = engine_png(picture, c.threads, c.band_rows);
    ASSERT_FALSE(png.failure.has_value()) << conversion_failure_text(*png.failure);
    // This check and the libpng one complement each other: zlib judges the joined stream with its
    // checksum, libpng the chunks, the header and the filters.
    EXPECT_EQ(inflate_status(png.file), Z_OK) << "not one zlib stream with the right Adler-32";
    const auto decoded = libpng_read(png.file);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, c.height);
    // Colour type and depth are compared as well as the samples, so that a picture stored under
    // another type does not pass on equal bytes.
    EXPECT_EQ(std::make_pair(decoded->colour_type, decoded->depth), png_type_of(c.layout));
    EXPECT_TRUE(decoded->samples == picture.pixels) << "a value changed";
}

// Apart from the one-row bands, each band height given here leaves a shorter last band: 97 rows by
// 7 make 13 bands and one of 6, 41 rows by 4 make 10 and one of 1. The names become part of the
// test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PngEncoder,
    testing::Values(PngCase{"Grey8OneBandPerRow", {Channels::Grey, 8}, 61, 40, 4, 1},
                    PngCase{"GreyAlpha8", {Channels::GreyAlpha, 8}, 33, 50, 3, 7},
                    PngCase{"Rgb8BandsOfSeven", {Channels::Rgb, 8}, 120, 97, 4, 7},
                    PngCase{"Rgba8", {Channels::Rgba, 8}, 64, 64, 2, 5},
                    PngCase{"Grey16", {Channels::Grey, 16}, 45, 31, 4, 3},
                    PngCase{"GreyAlpha16", {Channels::GreyAlpha, 16}, 20, 20, 4, 6},
                    PngCase{"Rgb16", {Channels::Rgb, 16}, 50, 41, 8, 4},
                    PngCase{"Rgba16", {Channels::Rgba, 16}, 17, 29, 4, 2},
                    PngCase{"OnePixel", {Channels::Rgb, 8}, 1, 1, 4, 0},
                    PngCase{"OneColumnOneThread", {Channels::Rgb, 8}, 1, 300, 1, 16},
                    PngCase{"WideOneRow", {Channels::Rgba, 8}, 5000, 1, 4, 0},
                    PngCase{"EncodersOwnBands", {Channels::Rgb, 8}, 1500, 1200, 0, 0}),
    [](const testing::TestParamInfo<PngCase>& info) { return info.param.name; });

// A picture made of one small random tile repeated: its filtered rows hold no runs, only
// repeats that LZ77's matches find.
Picture tiled(std::uint32_t width, std::uint32_t height, PixelLayout layout, std::uint32_t tile) {
    const Picture piece = noise(tile, tile, layout, 3);
    // The pattern only supplies a picture of the right size and layout; the loops below overwrite
    // all its pixels.
    Picture p = pattern(width, height, layout);
    const std::size_t bpp = bytes_per_pixel(layout);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The remainders wrap a position back into the tile. With an RGB tile of 24, pixel
            // (30, 50) takes tile pixel (6, 2), at byte 2 * 72 + 6 * 3 = 162. Within a row the
            // bytes thus repeat at a distance of tile * bpp, here 72.
            std::copy_n(piece.pixels.begin() + static_cast<std::ptrdiff_t>((y % tile) * piece.row_bytes() + (x % tile) * bpp),
                        bpp, p.pixels.begin() + static_cast<std::ptrdiff_t>(y * p.row_bytes() + x * bpp));
        }
    }
    return p;
}

// The counterpart of the tiled picture: with all bytes equal, a filter that subtracts a neighbour
// leaves almost nothing but zeros, which are long runs.
Picture flat(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
    Picture p = pattern(width, height, layout);
    std::fill(p.pixels.begin(), p.pixels.end(), std::uint8_t{0xC8});
    return p;
}

// The same picture as libpng writes it (zlib's default level, libpng's filters).
std::size_t libpng_size(const Picture& picture) {
    PngRecipe recipe;
    recipe.width = picture.width;
    recipe.height = picture.height;
    recipe.colour_type = png_type_of(picture.layout).first;
    recipe.depth = picture.layout.bits;
    recipe.samples = picture.pixels;
    return libpng_file(recipe).size();
}

struct SizeCase {
    std::string name;
    Picture picture;
    double at_most;  // of libpng's size
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class PngEncoderSize : public testing::TestWithParam<SizeCase> {};

// Each band is deflated with runs alone or with LZ77's matches, as samples of it suggest:
// whichever a picture takes, every value is kept and the file is about as small as
// libpng makes it (a wrong choice costs a repeating pattern several times the bytes).
TEST_P(PngEncoderSize, KeepsEveryValueAtAboutTheSizeLibpngMakes) {
    const SizeCase& c = GetParam();
    // Bands of 40 rows cut a 300-row picture into seven whole ones and one of 20. Since 40 is no
    // multiple of the 24-row tile, neighbouring bands start at different rows of it.
    const Encoded png = engine_png(c.picture, 3, 40);
    ASSERT_FALSE(png.failure.has_value()) << conversion_failure_text(*png.failure);
    const auto decoded = libpng_read(png.file);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->samples == c.picture.pixels) << "a value changed";
    const std::size_t reference = libpng_size(c.picture);
    // The factor bounds the growth in proportion, the 512 bytes a fixed overhead that would
    // dominate in tiny files. With a factor of 1.25 and a reference of 10000 bytes the limit is
    // 13012.
    EXPECT_LE(static_cast<double>(png.file.size()), c.at_most * static_cast<double>(reference) + 512)
        << png.file.size() << " bytes against libpng's " << reference;
}

// The noise case has the tightest factor because random bytes do not compress: its 360000 bytes of
// samples may grow by about one percent and the fixed allowance. The tiles have the loosest.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PngEncoderSize,
    testing::Values(SizeCase{"PhotoLike", pattern(700, 300, {Channels::Rgb, 8}, 5), 1.05},
                    SizeCase{"PhotoLike16", pattern(300, 200, {Channels::Rgba, 16}, 5), 1.05},
                    SizeCase{"RepeatingTile", tiled(700, 300, {Channels::Rgb, 8}, 24), 1.25},
                    SizeCase{"RepeatingTileGrey", tiled(1000, 200, {Channels::Grey, 8}, 40), 1.25},
                    SizeCase{"Flat", flat(700, 300, {Channels::Rgb, 8}), 1.2},
                    SizeCase{"Noise", noise(400, 300, {Channels::Rgb, 8}), 1.01}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

TEST(PngEncoder, DeclaresThreeHundredDpiAfterTheProfileChunksAndRefusesCmyk) {
    const Picture picture = pattern(8, 8, {Channels::Rgb, 8});
    HeldRows rows(picture);
    Bytes out;
    // The length 13 must be given: the text holds a zero byte between keyword and value, and a
    // view made from the bare literal would end there, after 7 characters.
    const PngProfileChunk text{{'t', 'E', 'X', 't'}, bytes_of(std::string_view("Comment\0hallo", 13))};
    ASSERT_EQ(encode_png(rows, std::span(&text, 1), [&](std::span<const std::uint8_t> b) { return append(out, b), true; }, {}),
              std::nullopt);
    const std::string file(out.begin(), out.end());
    const auto text_at = file.find("tEXtComment");
    const auto phys_at = file.find("pHYs");
    ASSERT_NE(text_at, std::string::npos);
    ASSERT_NE(phys_at, std::string::npos);
    EXPECT_LT(text_at, phys_at);
    EXPECT_LT(phys_at, file.find("IDAT"));
    // The position found is that of the chunk type, so the nine data bytes of pHYs begin four
    // further on.
    const Bytes phys(out.begin() + static_cast<std::ptrdiff_t>(phys_at + 4), out.begin() + static_cast<std::ptrdiff_t>(phys_at + 13));
    // pHYs counts pixels per metre: 300 / 0.0254 rounds to 11811, which is 0x2E23 in big-endian
    // order, once for each axis. The closing 1 names the metre as the unit.
    EXPECT_EQ(phys, (Bytes{0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1}));

    const Picture cmyk = pattern(4, 4, {Channels::Cmyk, 8});
    HeldRows cmyk_rows(cmyk);
    // The sink accepts whatever it is given, so the failure can only come from the encoder's
    // refusal of the layout.
    const auto failure = encode_png(cmyk_rows, {}, [](std::span<const std::uint8_t>) { return true; }, {});
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error, ConversionError::PngCannotHoldCmyk);
}

TEST(PngEncoder, StopsWhenTheSinkRefusesOrTheProgressCancels) {
    const Picture picture = pattern(200, 200, {Channels::Rgb, 8});
    HeldRows rows(picture);
    std::size_t taken = 0;
    // The sink takes four pieces and refuses the fifth. The picture and the band height must
    // therefore give at least five calls; 200 rows in bands of 10 make 20 bands.
    auto failure = encode_png(rows, {}, [&](std::span<const std::uint8_t>) { return ++taken < 5; }, {}, {2, 10});
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error, ConversionError::CannotWrite);

    // A fresh source is needed, as the refused encoding has already read rows from the first one.
    HeldRows again(picture);
    int reports = 0;
    failure = encode_png(again, {}, [](std::span<const std::uint8_t>) { return true; },
                         [&](double) { return ++reports < 3; }, {2, 10});
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error, ConversionError::Cancelled);
    // The third report is the one that returns false, so a count of 3 shows that progress is not
    // reported again after the cancellation.
    EXPECT_EQ(reports, 3);
}

// Rows that fail at `bad_row`, as a damaged source does, or throw there, as the
// allocator does when memory runs out.
class FailingRows final : public RowSource {
public:
    FailingRows(const Picture& picture, std::uint32_t bad_row, bool throws)
        : inner_(picture), bad_row_(bad_row), throws_(throws) {}
    std::uint32_t width() const override { return inner_.width(); }
    std::uint32_t height() const override { return inner_.height(); }
    PixelLayout layout() const override { return inner_.layout(); }
    std::optional<ConversionFailure> read(std::uint8_t* out, std::uint32_t count) override {
        // A request fails as a whole as soon as it reaches the bad row. With bad_row 105 and reads
        // of 10 rows, the read from 90 passes since 100 is not above 105, and the one from 100
        // fails with 110.
        if (next_ + count > bad_row_) {
            if (throws_) throw std::bad_alloc();
            return ConversionFailure{ConversionError::DecodeFailed, {}};
        }
        // Only rows handed out are counted, so a read repeated after a failure fails again.
        next_ += count;
        return inner_.read(out, count);
    }
    std::optional<ConversionFailure> restart() override { return inner_.restart(); }

private:
    HeldRows inner_;
    std::uint32_t bad_row_, next_ = 0;
    bool throws_;
};

// The rows are read on a thread of the encoder's own: what ends them there ends the
// encoding as it would on the caller's thread, at any band, with any number of workers.
TEST(PngEncoder, RowsThatFailOrThrowEndTheEncodingWithTheirReason) {
    const Picture picture = pattern(90, 200, {Channels::Rgb, 8});
    for (const unsigned threads : {1U, 4U}) {
        // With bands of 10 rows these are the first and last row of the first band, one amid the
        // eleventh, and the last row of the picture.
        for (const std::uint32_t bad_row : {0U, 9U, 105U, 199U}) {
            SCOPED_TRACE(testing::Message() << threads << " workers, row " << bad_row);
            FailingRows failing(picture, bad_row, false);
            Bytes out;
            const auto sink = [&](std::span<const std::uint8_t> b) { return append(out, b), true; };
            const auto failure = encode_png(failing, {}, sink, {}, {threads, 10});
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->error, ConversionError::DecodeFailed);
            // Pieces written before the failure may be in the output, but the closing chunk must
            // not be, or a cut-off picture would pass for a finished file.
            EXPECT_EQ(std::string(out.begin(), out.end()).find("IEND"), std::string::npos);

            FailingRows throwing(picture, bad_row, true);
            // An exception that leaves a std::thread's function ends the process, so this passes
            // only if the encoder carries it over to the calling thread.
            EXPECT_THROW(encode_png(throwing, {}, sink, {}, {threads, 10}), std::bad_alloc);
        }
    }
}

struct JpegCase {
    std::string name;
    Picture picture;
    // The least peak signal-to-noise ratio, in decibels, between the source and what libjpeg
    // decodes.
    double min_psnr;
};

void PrintTo(const JpegCase& c, std::ostream* os) { *os << c.name; }

class JpegEncoder : public testing::TestWithParam<JpegCase> {};

// libjpeg's own optimise pass keeps every coefficient of the picture in memory; ours
// counts the symbols of strips of 64 rows on several cores in a first pass, and encodes
// the strips apart as restart intervals of their own. Both must come to the same tables,
// hence the same entropy-coded bytes as libjpeg's with a restart every eight MCU rows,
// whether the first pass keeps every strip (the rows read once), the last two or none
// (the rows not kept read again from the top).
TEST_P(JpegEncoder, WritesWhatLibjpegWritesAtQuality100With444AndOptimisedTables) {
    const JpegCase& c = GetParam();
    // At 4:4:4 an MCU row is 8 pixels high, so eight of them match a strip of 64. A picture of up
    // to 64 rows is a single strip and needs no restart markers.
    const int restart_rows = c.picture.height > 64 ? 8 : 0;
    const Bytes reference = libjpeg_file(c.picture, 100, true, false, std::nullopt, restart_rows);
    const std::uint64_t height = c.picture.height;
    // The division rounds up: 589 rows give (589 + 63) / 64 = 10 strips, the last of 13 rows.
    const std::uint64_t strip_rows = 64, strips = (height + strip_rows - 1) / strip_rows;
    // The rows a second pass must read again when only the last two strips are kept: for 589 rows
    // the first eight strips, 512 rows. With one or two strips all are kept and nothing is read
    // twice.
    const std::uint64_t before_last_two = strips > 2 ? (strips - 2) * strip_rows : 0;
    struct Keeping {
        std::size_t bytes;
        std::uint64_t rows_read;
    };
    // For 589 rows the three budgets expect 589, 589 + 512 = 1101 and 1178 rows read. The first
    // expectation holds only while the default budget is large enough for the whole picture, which
    // a larger case could break.
    for (const Keeping keeping : {Keeping{JpegStrips{}.keep_bytes, height},
                                  Keeping{2 * strip_rows * c.picture.row_bytes(), height + before_last_two},
                                  Keeping{0, 2 * height}}) {
        SCOPED_TRACE(testing::Message() << "strips kept in " << keeping.bytes << " bytes");
        const Encoded ours = engine_jpeg(c.picture, JpegStrips{keeping.bytes});
        ASSERT_FALSE(ours.failure.has_value()) << conversion_failure_text(*ours.failure);
        // Only the data behind the first SOS header are compared, so headers may differ from
        // libjpeg's. Other Huffman tables would still show here, since they change the coded bits.
        EXPECT_TRUE(jpeg_scan_data(ours.file) == jpeg_scan_data(reference)) << "other entropy-coded data than libjpeg's";
        EXPECT_EQ(ours.rows_read, keeping.rows_read);
    }
    const Encoded ours = engine_jpeg(c.picture);
    // The reference here has no restart interval, whereas ours spends two bytes on a marker
    // between strips, 18 for ten strips. The 64 bytes leave room for such overhead.
    EXPECT_LT(ours.file.size(), libjpeg_file(c.picture, 100, false, false).size() + 64) << "standard tables are no smaller";

    const auto decoded = libjpeg_read(ours.file);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, c.picture.width);
    EXPECT_EQ(decoded->height, c.picture.height);
    EXPECT_EQ(decoded->components, channel_count(c.picture.layout.channels));
    EXPECT_FALSE(decoded->progressive);
    for (const auto& s : decoded->sampling) EXPECT_EQ(s, std::make_pair(1, 1)) << "chroma subsampled";
    // At quality 100 each quantiser step is 1, so a larger one betrays a lower quality.
    for (int q : decoded->quantisers_used_max) EXPECT_EQ(q, 1) << "not quality 100";
    // JFIF covers only grey and YCbCr pictures, so a CMYK file is marked by the Adobe segment
    // instead. The density is stored in the JFIF segment and is checked only there.
    if (c.picture.layout.channels == Channels::Cmyk) {
        EXPECT_TRUE(decoded->adobe);
        EXPECT_FALSE(decoded->jfif);
    } else {
        EXPECT_TRUE(decoded->jfif);
        // Unit 1 means dots per inch, so the densities that follow are the 300 dpi themselves.
        EXPECT_EQ(decoded->density_unit, 1);
        EXPECT_EQ(decoded->x_density, 300);
        EXPECT_EQ(decoded->y_density, 300);
    }
    // Even with steps of 1 the transforms round, so samples are held to a least ratio and not to
    // equality.
    EXPECT_GE(psnr(c.picture.pixels, decoded->samples), c.min_psnr);
}

// The heights cover the strip borders: 64 rows fill one strip exactly, 193 leave a last strip of a
// single row and 200 one of 8. Widths such as 203 and 17 end in blocks only partly covered by the
// picture.
INSTANTIATE_TEST_SUITE_P(
    Pictures, JpegEncoder,
    testing::Values(JpegCase{"RgbPattern", pattern(203, 157, {Channels::Rgb, 8}), 48},
                    JpegCase{"RgbColourNoise", noise(96, 64, {Channels::Rgb, 8}), 45},
                    JpegCase{"GreyIsOneComponent", pattern(64, 33, {Channels::Grey, 8}), 48},
                    JpegCase{"CmykWithItsAdobeMarker", pattern(40, 24, {Channels::Cmyk, 8}), 45},
                    JpegCase{"OnePixel", pattern(1, 1, {Channels::Rgb, 8}), 40},
                    JpegCase{"OddSizeAcrossBands", pattern(17, 45, {Channels::Rgb, 8}), 48},
                    JpegCase{"ManyStripsLastOneShort", pattern(70, 64 * 9 + 13, {Channels::Rgb, 8}), 48},
                    JpegCase{"GreyStrips", pattern(40, 64 * 3 + 1, {Channels::Grey, 8}), 48},
                    JpegCase{"CmykStrips", pattern(24, 200, {Channels::Cmyk, 8}), 45}),
    [](const testing::TestParamInfo<JpegCase>& info) { return info.param.name; });

TEST(JpegEncoder, WritesTheSegmentsRightAfterTheJfifAndRefusesOtherLayouts) {
    const Picture picture = pattern(16, 16, {Channels::Rgb, 8});
    HeldRows rows(picture);
    Bytes out;
    const JpegProfileSegment comment{0xFE, bytes_of("Korvane")};
    ASSERT_EQ(encode_jpeg(rows, std::span(&comment, 1), [&](std::span<const std::uint8_t> b) { return append(out, b), true; }, {}),
              std::nullopt);
    // This guards the fixed offsets below: a JFIF segment of the usual 16 bytes ends at 20, and
    // the 11 bytes compared behind it end at 31.
    ASSERT_GT(out.size(), 40U);
    EXPECT_EQ(out[2], 0xFF);
    EXPECT_EQ(out[3], 0xE0);  // JFIF first
    // A segment's length counts its own two bytes but not the marker. The field starts at byte 4,
    // behind SOI and the marker, so 4 plus the length is where the next segment begins.
    const std::size_t after_jfif = 4 + ((std::size_t{out[4]} << 8) | out[5]);
    // Eleven bytes are the marker, the length field and seven letters; the stored length is 9, the
    // letters and the field itself.
    EXPECT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(after_jfif), out.begin() + static_cast<std::ptrdiff_t>(after_jfif + 11)),
              (Bytes{0xFF, 0xFE, 0, 9, 'K', 'o', 'r', 'v', 'a', 'n', 'e'}));

    // Each layout breaks one condition: the first and last carry alpha, the middle one has 16-bit
    // samples.
    for (const PixelLayout layout : {PixelLayout{Channels::Rgba, 8}, PixelLayout{Channels::Rgb, 16}, PixelLayout{Channels::GreyAlpha, 8}}) {
        const Picture other = pattern(4, 4, layout);
        HeldRows other_rows(other);
        const auto failure = encode_jpeg(other_rows, {}, [](std::span<const std::uint8_t>) { return true; }, {});
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->error, ConversionError::EncodeFailed);
    }
}

}  // namespace
}  // namespace korvane::test
