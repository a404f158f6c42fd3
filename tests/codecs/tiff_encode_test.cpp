// The engine's TIFF encoder against libtiff: every layout, cut into strips of any size,
// deflated on one worker or many, read once, with its directory put last into the room
// it asked for, is the same file, which libtiff decodes to the very samples given, at
// 300 x 300 per inch.

#include <gtest/gtest.h>

#include "core/codecs/tiff_encode.hpp"
#include "core/formats/image_header.hpp"
#include "core/texts/catalogue.hpp"
#include "core/formats/tiff_ifd.hpp"
#include "core/conversion/read_back_check.hpp"
#include "tests/codecs/reference_codecs.hpp"
#ifdef KORVANE_TEST_LIBTIFF
#include "tests/codecs/libtiff_reference.hpp"
#endif

namespace korvane::test {
namespace {

// Into memory, as the streamed writer puts it together: zeros where the head goes, the
// strips, then the head over the zeros.
Encoded engine_tiff(RowSource& rows, const TiffStrips& strips, const TiffProfileTags& tags = {},
                    const BandProgress& progress = {}, const ByteSink& also = {}) {
    // On failure the bytes gathered so far stay in `file` beside `failure`, so callers look at
    // `failure` first.
    Encoded e;
    std::optional<std::size_t> reserved;
    // `reserved` stays empty until the encoder asks for room. A second request, or one made after
    // strips have arrived, is answered with false, because the head has to lie at offset 0 with
    // nothing before it.
    const TiffOutput out{[&](std::size_t n) {
                             if (reserved || !e.file.empty()) return false;
                             reserved = n;
                             e.file.resize(n, 0);
                             // `also` is asked before anything is appended, so a block it refuses
                             // never reaches `file`. The comma turns the append into true, and an
                             // empty `also` accepts every block.
                             return true;
                         },
                         [&](std::span<const std::uint8_t> b) { return (!also || also(b)) && (append(e.file, b), true); }};
    auto made = encode_tiff(rows, tags, out, progress, strips);
    if (auto* failure = std::get_if<ConversionFailure>(&made)) {
        e.failure = *failure;
        return e;
    }
    const auto& head = std::get<Bytes>(made);
    // Comparing against the optional also catches an encoder that returns a head without having
    // asked for room. It is an EXPECT because gtest's ASSERT macros cannot be used in a function
    // that returns a value.
    EXPECT_EQ(std::optional<std::size_t>(head.size()), reserved) << "the head fills the room it asked for";
    std::copy(head.begin(), head.end(), e.file.begin());
    return e;
}

// Rows that count how often the picture was read from the top.
class CountedRows final : public RowSource {
public:
    explicit CountedRows(const Picture& p) : rows_(p) {}
    std::uint32_t width() const override { return rows_.width(); }
    std::uint32_t height() const override { return rows_.height(); }
    PixelLayout layout() const override { return rows_.layout(); }
    std::optional<ConversionFailure> read(std::uint8_t* out, std::uint32_t count) override {
        return rows_.read(out, count);
    }
    std::optional<ConversionFailure> restart() override {
        // Only restarts are counted, so an encoder that goes through the picture once leaves this
        // at 0.
        ++restarts;
        return rows_.restart();
    }
    int restarts = 0;

private:
    HeldRows rows_;
};

#ifdef KORVANE_TEST_LIBTIFF
// The samples as a TIFF reader must see them: CMYK as ink amounts, not inverted.
Bytes as_stored(const Picture& p) {
    Bytes out = p.pixels;
    if (p.layout.channels == Channels::Cmyk) {
        // Flipping byte by byte is right for 16-bit samples too, whichever byte comes first:
        // 0x1234 becomes 0xEDCB, the same as 65535 minus the sample.
        for (auto& b : out) b = static_cast<std::uint8_t>(~b);
    }
    return out;
}
#endif

// `name` becomes the suffix of the generated test's name, so it must be unique within the suite
// and made only of characters gtest allows there, without spaces.
struct TiffCase {
    std::string name;
    PixelLayout layout;
    std::uint32_t width, height;
};

// gtest finds this by argument-dependent lookup and prints the name in a failure message instead
// of the raw bytes of the struct.
void PrintTo(const TiffCase& c, std::ostream* os) { *os << c.name; }

class TiffEncoder : public testing::TestWithParam<TiffCase> {};

TEST_P(TiffEncoder, EveryWayOfCuttingTheWorkMakesTheSameFileThatLibtiffReadsAsTheSource) {
    const TiffCase& c = GetParam();
    const Picture picture = pattern(c.width, c.height, c.layout, 11);
    struct Way {
        const char* name;
        TiffStrips strips;
    };
    // Each pair is the number of workers, then the rows in a strip, where 0 leaves the height to
    // the encoder. Seven rows seldom divide the picture evenly: 40 rows give five full strips and
    // a last one of 5. Eight workers then have fewer strips than hands, as they do for the single
    // pixel.
    const std::vector<Way> ways = {
        {"four workers", {4, 0}},
        {"one worker", {1, 0}},
        {"strips of one row", {3, 1}},
        {"strips of seven rows", {8, 7}},
    };
    Bytes first;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // A fresh source for each way, so that the rows start at the top and the restart count at
        // 0.
        CountedRows rows(picture);
        const Encoded tiff = engine_tiff(rows, way.strips);
        ASSERT_FALSE(tiff.failure.has_value()) << conversion_failure_text(*tiff.failure);
        EXPECT_EQ(rows.restarts, 0) << "the picture is read once";
        EXPECT_TRUE(declares_300dpi(tiff.file, c.width, c.height));
        // Only the ways that leave the height to the encoder can be compared byte for byte, since
        // another strip height changes the strip tables and the deflated data. The first of them,
        // with four workers, sets the reference that one worker must reproduce.
        if (way.strips.strip_rows == 0) {
            if (first.empty()) first = tiff.file;
            EXPECT_TRUE(tiff.file == first) << "the same strips made another file";
        }
#ifdef KORVANE_TEST_LIBTIFF
        const auto decoded = libtiff_read(tiff.file);
        ASSERT_TRUE(decoded.has_value()) << "libtiff cannot read it";
        EXPECT_EQ(decoded->width, c.width);
        EXPECT_EQ(decoded->height, c.height);
        EXPECT_EQ(decoded->samples_per_pixel, channel_count(c.layout.channels));
        EXPECT_EQ(decoded->bits, c.layout.bits);
        // In TIFF's numbering these are deflate, horizontal differencing before it, and samples
        // interleaved in one plane.
        EXPECT_EQ(decoded->compression, 8);
        EXPECT_EQ(decoded->predictor, 2);
        EXPECT_EQ(decoded->planar, 1);
        EXPECT_EQ(decoded->x_resolution, 300.0f);
        EXPECT_EQ(decoded->y_resolution, 300.0f);
        EXPECT_EQ(decoded->resolution_unit, 2);
        const bool grey = c.layout.channels == Channels::Grey || c.layout.channels == Channels::GreyAlpha;
        const bool alpha = c.layout.channels == Channels::GreyAlpha || c.layout.channels == Channels::Rgba;
        // 5 is separated inks, 1 is grey with zero as black, 2 is RGB. Alpha does not change this
        // value; it shows in the extra samples, where 2 means colours not multiplied by alpha.
        EXPECT_EQ(decoded->photometric, c.layout.channels == Channels::Cmyk ? 5 : grey ? 1 : 2);
        EXPECT_EQ(decoded->extra_samples, alpha ? "2" : "");
        if (c.layout.channels == Channels::Cmyk) {
            EXPECT_EQ(decoded->ink_set, 1);
        }
        EXPECT_TRUE(decoded->samples == as_stored(picture)) << "libtiff decodes other samples";
#endif
    }
}

// The sizes are mostly odd and differ between layouts, so a mix-up of width and height or a wrong
// row length shows. OneColumn has 300 rows of 2 bytes, which makes 300 strips when each holds one
// row.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TiffEncoder,
    testing::Values(TiffCase{"Grey8", {Channels::Grey, 8}, 61, 40}, TiffCase{"GreyAlpha8", {Channels::GreyAlpha, 8}, 33, 29},
                    TiffCase{"Rgb8", {Channels::Rgb, 8}, 70, 45}, TiffCase{"Rgba8", {Channels::Rgba, 8}, 17, 52},
                    TiffCase{"Cmyk8", {Channels::Cmyk, 8}, 40, 31}, TiffCase{"Grey16", {Channels::Grey, 16}, 45, 20},
                    TiffCase{"GreyAlpha16", {Channels::GreyAlpha, 16}, 9, 13},
                    TiffCase{"Rgb16", {Channels::Rgb, 16}, 64, 33}, TiffCase{"Rgba16", {Channels::Rgba, 16}, 23, 37},
                    TiffCase{"Cmyk16", {Channels::Cmyk, 16}, 19, 11}, TiffCase{"OnePixel", {Channels::Rgb, 8}, 1, 1},
                    TiffCase{"OneColumn", {Channels::Grey, 16}, 1, 300}),
    [](const testing::TestParamInfo<TiffCase>& info) { return info.param.name; });

// Fields handed in go into IFD0 and sub-directories, in the byte order asked for; one
// that names a field of the image's own (here its width) is left out.
TEST(TiffEncoderFields, ProfileFieldsAndSubDirectoriesStandWhereTheyWereAskedForInEitherByteOrder) {
    const Picture picture = pattern(20, 10, {Channels::Rgb, 16}, 3);
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        const ByteOrder order = little ? ByteOrder::Little : ByteOrder::Big;
        TiffProfileTags tags;
        tags.little_endian = little;
        // The length is given because a view built from the literal alone would stop at the NUL;
        // six letters and the NUL make the 7 that the field's count states.
        Bytes orientation, make = bytes_of(std::string_view("Kamera\0", 7)), width, exposure;
        put_u16(orientation, 6, order);
        // Deliberately far from the real width of 20, so the value read back tells which of the
        // two fields was kept.
        put_u32(width, 9999, order);
        put_u32(exposure, 1, order);
        // A rational is two 32-bit numbers, numerator first, so these 8 bytes are one value,
        // 1/250, and match a count of 1.
        put_u32(exposure, 250, order);
        // 274 stands before 271 on purpose: the entries must come out sorted whatever order they
        // are handed in.
        tags.ifd0.fields = {{274, tiff_type::Short, 1, orientation},
                            {271, tiff_type::Ascii, 7, make},
                            {256, tiff_type::Long, 1, width},
                            {700, tiff_type::Byte, 3, {1, 2}}};  // a count that does not match: left out
        tags.ifd0.directories = {{34665, {{33434, tiff_type::Rational, 1, exposure}}, {}}};
        HeldRows rows(picture);
        const Encoded tiff = engine_tiff(rows, {}, tags);
        ASSERT_FALSE(tiff.failure.has_value());
        const auto data = TiffData::open(tiff.file);
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(data->order(), order);
        EXPECT_EQ(data->first_ifd(), 8U) << "IFD0 right after the header";
        const auto ifd0 = std::get<Ifd>(data->ifd(data->first_ifd()));
        ASSERT_NE(ifd0.find(274), nullptr);
        EXPECT_EQ(data->unsigned_value(*ifd0.find(274)), 6U);
        ASSERT_NE(ifd0.find(271), nullptr);
        EXPECT_EQ(data->unsigned_value(*ifd0.find(256)), 20U);
        EXPECT_EQ(ifd0.find(700), nullptr);
        // Strictly less, so this proves both the ascending order TIFF demands and that no tag, the
        // width included, appears twice.
        for (std::size_t i = 1; i < ifd0.entries.size(); ++i) EXPECT_LT(ifd0.entries[i - 1].tag, ifd0.entries[i].tag);
        const IfdEntry* exif = ifd0.find(34665);
        ASSERT_NE(exif, nullptr);
        // The value of this entry is the offset of the sub-directory, which is read from there
        // like any other IFD.
        const auto sub = std::get<Ifd>(data->ifd(*data->unsigned_value(*exif)));
        ASSERT_NE(sub.find(33434), nullptr);
        const auto r = data->rational(*sub.find(33434));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->numerator, 1U);
        EXPECT_EQ(r->denominator, 250U);
#ifdef KORVANE_TEST_LIBTIFF
        const auto decoded = libtiff_read(tiff.file);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->orientation, 6);
        // The orientation is only recorded: the samples come back unturned although the tag says
        // 6.
        EXPECT_TRUE(decoded->samples == picture.pixels);
#endif
    }
}

// Rows that fail at a given row of a given read from the top.
class FailingRows final : public RowSource {
public:
    // `failing_read` counts passes from the top, 0 being the first, and `failing_row` counts rows
    // from 0.
    FailingRows(const Picture& p, int failing_read, std::uint32_t failing_row)
        : rows_(p), failing_read_(failing_read), failing_row_(failing_row) {}
    std::uint32_t width() const override { return rows_.width(); }
    std::uint32_t height() const override { return rows_.height(); }
    PixelLayout layout() const override { return rows_.layout(); }
    std::optional<ConversionFailure> read(std::uint8_t* out, std::uint32_t count) override {
        // Fails the whole request that would reach the failing row, before handing out any of it.
        // With row 25, four rows from 20 pass (24 is not above 25), while four from 24 fail (28
        // is).
        if (read_ == failing_read_ && next_ + count > failing_row_) return ConversionFailure{ConversionError::DecodeFailed, {}};
        next_ += count;
        return rows_.read(out, count);
    }
    std::optional<ConversionFailure> restart() override {
        // A new pass counts its rows from 0 again, so the failure strikes only in the pass chosen.
        ++read_;
        next_ = 0;
        return rows_.restart();
    }

private:
    HeldRows rows_;
    int failing_read_, read_ = 0;
    std::uint32_t failing_row_, next_ = 0;
};

TEST(TiffEncoderFailures, RowsThatFailASinkThatRefusesAndACancelStopTheFile) {
    const Picture picture = pattern(50, 40, {Channels::Rgb, 8}, 5);
    {
        FailingRows rows(picture, 0, 25);
        const Encoded tiff = engine_tiff(rows, {2, 4});
        ASSERT_TRUE(tiff.failure.has_value());
        EXPECT_EQ(tiff.failure->error, ConversionError::DecodeFailed);
    }
    {
        HeldRows rows(picture);
        int calls = 0;
        // Two blocks are accepted and the third is refused, so the failure comes after output has
        // begun.
        const Encoded tiff = engine_tiff(rows, {2, 4}, {}, {}, [&](std::span<const std::uint8_t>) { return ++calls < 3; });
        ASSERT_TRUE(tiff.failure.has_value());
        EXPECT_EQ(tiff.failure->error, ConversionError::CannotWrite);
    }
    {
        HeldRows rows(picture);
        // Calls the encoder directly, because `engine_tiff` grants the first request for room. The
        // sink accepts everything, which leaves the refused room as the only cause of failure.
        const TiffOutput refusing{[](std::size_t) { return false; }, [](std::span<const std::uint8_t>) { return true; }};
        const auto made = encode_tiff(rows, {}, refusing, {}, {2, 4});
        ASSERT_TRUE(std::holds_alternative<ConversionFailure>(made)) << "no room for the head";
        EXPECT_EQ(std::get<ConversionFailure>(made).error, ConversionError::CannotWrite);
    }
    {
        HeldRows rows(picture);
        double last = 0;
        // Returning false from the progress callback is what cancels. `last` keeps the value at
        // which that happened, so the check below shows the work ran to at least half before it
        // stopped.
        const Encoded tiff = engine_tiff(rows, {2, 4}, {}, [&](double done) {
            last = done;
            return done < 0.5;
        });
        ASSERT_TRUE(tiff.failure.has_value());
        EXPECT_EQ(tiff.failure->error, ConversionError::Cancelled);
        EXPECT_GE(last, 0.5);
    }
}

}  // namespace
}  // namespace korvane::test
