// An Exif or TIFF resolution of every numeric type counts as its value, wherever Exif
// stands: the stored text --details shows, the DPI it counts as and the figure the block
// shows, one row per type and value, each tried in every place and both byte orders.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "core/formats/image_header.hpp"
#include "core/measure/analysis.hpp"
#include "core/texts/block_texts.hpp"
#include "tests/core/test_values.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane {
namespace {

using namespace test;

// One value of `type` in `order`, as an entry's value bytes.
using Encode = std::function<Bytes(ByteOrder)>;

// A single byte is the same in both orders, so the order is ignored. Rows for signed types pass
// the raw pattern: 0xFF stands for -1 once the type is SByte.
Encode u8(std::uint8_t v) { return [v](ByteOrder) { return Bytes{v}; }; }
// The value is captured by copy, so the encoder still works after this function has returned.
// Negative rows pass two's complement bits: -300 arrives as 65236.
Encode u16(std::uint16_t v) {
    return [v](ByteOrder o) { Bytes b; put_u16(b, v, o); return b; };
}
Encode u32(std::uint32_t v) {
    return [v](ByteOrder o) { Bytes b; put_u32(b, v, o); return b; };
}
// Eight bytes, the numerator before the denominator in both orders; the order changes only the
// bytes within each of the two numbers.
Encode pair(std::uint32_t n, std::uint32_t d) {
    return [n, d](ByteOrder o) { Bytes b; put_u32(b, n, o); put_u32(b, d, o); return b; };
}
// The casts keep the bit pattern, so -72 is written as 0xFFFFFFB8 and only the entry's type tells
// a reader that it is signed.
Encode spair(std::int32_t n, std::int32_t d) { return pair(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(d)); }
// The bits go out as they are, with no conversion to an integer: 300 becomes 0x43960000, not
// 0x0000012C.
Encode f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
// There is no 64-bit writer in use here, so the eight bytes are written as two 32-bit halves, and
// the order has to decide both which half comes first and how each half is laid out.
Encode f64(double v) {
    return [v](ByteOrder o) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        Bytes b;
        // The cast keeps the low 32 bits. For 300, whose bits are 0x4072C00000000000, Big writes
        // 0x4072C000 first and Little writes the zero half first.
        put_u32(b, static_cast<std::uint32_t>(o == ByteOrder::Big ? bits >> 32 : bits), o);
        put_u32(b, static_cast<std::uint32_t>(o == ByteOrder::Big ? bits : bits >> 32), o);
        return b;
    };
}

// One row drives both byte orders and every place, so its expectations may not depend on either.
// Both axes get the same value.
struct TypeRow {
    std::string name;
    std::uint16_t type;
    Encode value;
    std::uint16_t unit;               // ResolutionUnit, stored as a SHORT
    // An empty optional differs from "0": a stored zero is still a declared field, which the
    // analysis then refuses.
    std::optional<std::string> text;  // the axis in --details; nullopt: declares nothing
    Dpi dpi;                          // what it counts as
    std::string shown;                // the figure in the width line
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of a dump of the row's bytes.
void PrintTo(const TypeRow& row, std::ostream* os) { *os << row.name; }

// The values the ResolutionUnit tag stores. Being constants that fit, they can fill the 16-bit
// `unit` in a braced row without a narrowing error.
constexpr auto inch = 2, cm = 3;
constexpr auto nothing = std::nullopt;
using tiff_type::Byte, tiff_type::SByte, tiff_type::Short, tiff_type::SShort, tiff_type::Long, tiff_type::SLong,
    tiff_type::Rational, tiff_type::SRational, tiff_type::Float, tiff_type::Double;
// Float rows cast this and infinity down to float, which keeps them not-a-number and infinite, so
// both widths test the same special values.
constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
constexpr auto infinity = std::numeric_limits<double>::infinity();

// A function, not a static table: MinGW's -O3 takes the members of a static array of rows
// for uninitialised.
std::vector<TypeRow> type_rows() {
    // Per cm, 118 is 299.72 DPI but counts as 300, because 300 DPI is 118.11 per cm and is stored
    // as 118. A negative value keeps its sign in the text and counts as 0; two negative signs
    // cancel. A zero denominator, a NaN or an infinity declares nothing, and neither does 1.7e308
    // per cm, since times 2.54 it passes the largest double. 1e-300 counts as 0, while
    // 1/4294967295 stays a fraction. Float 0.1 is stored text "0.1" but shows the digits of its
    // widened double.
    return {
        {"Byte", Byte, u8(200), inch, "200", whole(200), "200"},
        {"ByteZero", Byte, u8(0), inch, "0", whole(0), "0"},
        {"SByte", SByte, u8(100), inch, "100", whole(100), "100"},
        {"SByteNegative", SByte, u8(0xFF), inch, "-1", whole(0), "0"},
        {"Short", Short, u16(300), inch, "300", whole(300), "300"},
        {"ShortLargest", Short, u16(65535), inch, "65535", whole(65535), "65535"},
        {"SShort", SShort, u16(300), inch, "300", whole(300), "300"},
        {"SShortNegative", SShort, u16(static_cast<std::uint16_t>(-300)), inch, "-300", whole(0), "0"},
        {"SShortMostNegative", SShort, u16(0x8000), inch, "-32768", whole(0), "0"},
        {"Long", Long, u32(72), inch, "72", whole(72), "72"},
        {"LongLargest", Long, u32(0xFFFFFFFF), inch, "4294967295", whole(4294967295.0), "4294967295"},
        {"SLongAsGThumbWritesIt", SLong, u32(72), inch, "72", whole(72), "72"},
        {"SLongNegative", SLong, u32(static_cast<std::uint32_t>(-72)), inch, "-72", whole(0), "0"},
        {"SLongLargest", SLong, u32(0x7FFFFFFF), inch, "2147483647", whole(2147483647.0), "2147483647"},
        {"SLongMostNegative", SLong, u32(0x80000000), inch, "-2147483648", whole(0), "0"},
        {"SLongPerCm", SLong, u32(118), cm, "118", whole(300), "300"},
        {"Rational", Rational, pair(300, 1), inch, "300/1", whole(300), "300"},
        {"RationalFraction", Rational, pair(2999994, 10000), inch, "2999994/10000", fraction(299.9994), "299.9994"},
        {"RationalZero", Rational, pair(0, 1), inch, "0/1", whole(0), "0"},
        {"RationalOverZero", Rational, pair(72, 0), inch, nothing, {}, ""},
        {"RationalZeroOverZero", Rational, pair(0, 0), inch, nothing, {}, ""},
        {"RationalLargest", Rational, pair(0xFFFFFFFF, 1), inch, "4294967295/1", whole(4294967295.0), "4294967295"},
        {"RationalSmallest", Rational, pair(1, 0xFFFFFFFF), inch, "1/4294967295", fraction(1 / 4294967295.0),
         "2.3283064370807974e-10"},
        {"SRationalAsDarktableWritesIt", SRational, spair(72, 1), inch, "72/1", whole(72), "72"},
        {"SRationalPerCm", SRational, spair(11811, 100), cm, "11811/100", whole(300), "300"},
        {"SRationalNegativeNumerator", SRational, spair(-72, 1), inch, "-72/1", whole(0), "0"},
        {"SRationalNegativeDenominator", SRational, spair(72, -1), inch, "72/-1", whole(0), "0"},
        {"SRationalBothNegative", SRational, spair(-300, -1), inch, "-300/-1", whole(300), "300"},
        {"SRationalMostNegativeOverMinusOne", SRational, spair(std::numeric_limits<std::int32_t>::min(), -1), inch,
         "-2147483648/-1", whole(2147483648.0), "2147483648"},
        {"SRationalOverZero", SRational, spair(-72, 0), inch, nothing, {}, ""},
        {"Float", Float, f32(300), inch, "300", whole(300), "300"},
        {"FloatFraction", Float, f32(72.5F), inch, "72.5", fraction(72.5), "72.5"},
        {"FloatNotExactInBinary", Float, f32(0.1F), inch, "0.1", fraction(static_cast<double>(0.1F)),
         "0.10000000149011612"},
        {"FloatPerCm", Float, f32(118), cm, "118", whole(300), "300"},
        {"FloatNegative", Float, f32(-72), inch, "-72", whole(0), "0"},
        {"FloatNotANumber", Float, f32(static_cast<float>(nan)), inch, nothing, {}, ""},
        {"FloatInfinite", Float, f32(static_cast<float>(infinity)), inch, nothing, {}, ""},
        {"Double", Double, f64(300), inch, "300", whole(300), "300"},
        {"DoubleFraction", Double, f64(299.9994), inch, "299.9994", fraction(299.9994), "299.9994"},
        {"DoubleHuge", Double, f64(1e300), inch, "1e+300", whole(1e300), "1e+300"},
        {"DoubleTooLargeForDpiPerCm", Double, f64(1.7e308), cm, nothing, {}, ""},
        {"DoubleTiny", Double, f64(1e-300), inch, "1e-300", whole(0), "0"},
        {"DoubleNegativeZero", Double, f64(-0.0), inch, "-0", whole(0), "0"},
        {"DoubleInfinite", Double, f64(-infinity), inch, nothing, {}, ""},
    };
}

// The places Exif stands in, and a TIFF file's own IFD0, each holding `tiff`.
struct Place {
    const char* name;
    // The kind the reader must report. It depends on the container: the same block is Exif in an
    // eXIf chunk but PngText in a text chunk.
    FieldKind kind;
    std::function<Bytes(const Bytes&)> file;
};

// The length is given because the literal holds two zero bytes; built without it, the view would
// stop after "Exif" and lose them.
Bytes exif_prefixed(const Bytes& tiff) { return concat(bytes_of(std::string_view("Exif\0\0", 6)), tiff); }

std::vector<Place> places() {
    // Each builder puts the block ahead of the image data. The last place returns the block
    // unchanged, so the block itself has to carry an image size.
    return {
        {"JPEG APP1", FieldKind::Exif, [](const Bytes& t) { return JpegBuilder().exif(t).sof(600, 400).sos().eoi().build(); }},
        {"PNG eXIf", FieldKind::Exif, [](const Bytes& t) { return PngBuilder().ihdr(600, 400).exif(t).idat().iend().build(); }},
        {"PNG zTXt exif", FieldKind::PngText,
         [](const Bytes& t) {
             // The same profile goes in compressed here and as plain text in the next place, under
             // the two profile names that may hold Exif.
             return PngBuilder().ihdr(600, 400).raw_profile(PngBuilder::Text::zTXt, "exif", exif_prefixed(t)).idat().iend().build();
         }},
        {"PNG tEXt APP1", FieldKind::PngText,
         [](const Bytes& t) {
             return PngBuilder().ihdr(600, 400).raw_profile(PngBuilder::Text::tEXt, "APP1", exif_prefixed(t)).idat().iend().build();
         }},
        {"WebP EXIF", FieldKind::Exif,
         [](const Bytes& t) { return WebpBuilder().vp8x(600, 400).vp8(600, 400).exif(t, true).build(); }},
        {"TIFF", FieldKind::Tiff, [](const Bytes& t) { return t; }},
    };
}

// Adds no state; it exists to bind the row type to the suite's name.
class ExifNumberTypes : public testing::TestWithParam<TypeRow> {};

TEST_P(ExifNumberTypes, CountAsTheirValueEverywhere) {
    const TypeRow& row = GetParam();
    for (const ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        // Encoded anew for each order, because the bytes must match the order the TIFF header
        // announces.
        const Bytes value = row.value(order);
        // An entry counts values, not bytes: a rational's 8 bytes divided by its size of 8 give 1,
        // as do a SHORT's 2 bytes divided by 2.
        const auto count = static_cast<std::uint32_t>(value.size() / tiff_type_size(row.type));
        // The size tags matter where the block is the whole TIFF file. The builder is built again
        // for each place, so build() must leave it as it was.
        TiffBuilder tiff(order);
        tiff.size(600, 400)
            .entry(tiff_tag::XResolution, row.type, count, value)
            .entry(tiff_tag::YResolution, row.type, count, value)
            .shorts(tiff_tag::ResolutionUnit, {row.unit});
        for (const Place& place : places()) {
            SCOPED_TRACE(std::string(place.name) + (order == ByteOrder::Big ? ", MM" : ", II"));
            const auto header = read_image_header(place.file(tiff.build()));
            // A failed ASSERT leaves the whole test, so the std::get below cannot throw; the row's
            // remaining places are then not tried.
            ASSERT_TRUE(std::holds_alternative<ImageInfo>(header));
            const ImageInfo& info = std::get<ImageInfo>(header);
            // An unusable number costs the file its field, not its readability: the header still
            // has to come back as an ImageInfo. There is no DPI to analyse, so the loop moves on.
            if (!row.text) {
                EXPECT_TRUE(info.fields.empty()) << "declares nothing";
                continue;
            }
            // Both axes make one field. This must hold before front(), which is undefined on an
            // empty vector.
            ASSERT_EQ(info.fields.size(), 1U);
            const ResolutionField& field = info.fields.front();
            EXPECT_EQ(field.kind, place.kind);
            // The text keeps the stored number and unit even where the DPI differs: the 118 per cm
            // rows give "118 x 118 pro cm" and count as 300.
            EXPECT_EQ(field.stored, *row.text + " x " + *row.text + (row.unit == inch ? " pro Zoll" : " pro cm"));
            EXPECT_EQ(field.x, row.dpi);
            EXPECT_EQ(field.y, row.dpi);
            EXPECT_EQ(format_dpi(field.x), row.shown);

            const auto analysed = analyse_info(info);
            // Zero is read as a field and refused only by the analysis. Negative rows and 1e-300
            // end here too, since they count as 0.
            if (row.dpi.value == 0) {
                ASSERT_TRUE(std::holds_alternative<Failure>(analysed));
                EXPECT_EQ(std::get<Failure>(analysed), Failure::ZeroResolution);
                continue;
            }
            ASSERT_TRUE(std::holds_alternative<Analysis>(analysed));
            const Analysis& a = std::get<Analysis>(analysed);
            const std::string line = width_line(a);
            // Compares from " Pixel, " to the end of the line, so nothing may follow "DPI". If the
            // marker were missing, substr would throw and the test would fail by exception.
            EXPECT_EQ(line.substr(line.find(" Pixel, ")), " Pixel, " + row.shown + " DPI") << line;
            // The limit is strict: 299.9994 falls short, 300 does not, and neither does 118 per
            // cm, which counts as 300.
            EXPECT_EQ(a.falls_short, row.dpi.value < 300);
        }
    }
}

// Row names become test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(, ExifNumberTypes, testing::ValuesIn(type_rows()),
                         [](const testing::TestParamInfo<TypeRow>& info) { return info.param.name; });

// The unit of every integer type counts; a signed one that is negative, or one that is no
// whole number, declares nothing.
TEST(ExifResolutionUnit, OfEveryIntegerType) {
    struct Unit {
        std::uint16_t type;
        Bytes value;
        // The expected x only. Both axes store 118, which counts as 300 per cm and as 118 per
        // inch, so a misread unit shows in the figure.
        std::optional<Dpi> x;
    };
    // The bytes are big-endian to match the builder below. The last row holds 2/1, whose value is
    // whole, yet its type alone rules it out.
    const Unit units[] = {
        {Byte, Bytes{3}, whole(300)},
        {SByte, Bytes{3}, whole(300)},
        {SShort, Bytes{0, 3}, whole(300)},
        {SLong, Bytes{0, 0, 0, 2}, whole(118)},
        {SLong, Bytes{0xFF, 0xFF, 0xFF, 0xFE}, std::nullopt},  // -2
        {Rational, Bytes{0, 0, 0, 2, 0, 0, 0, 1}, std::nullopt},
    };
    for (const Unit& u : units) {
        // Prints the type's number; the two SLong rows share it, so a failure there needs the
        // compared values to tell them apart.
        SCOPED_TRACE(u.type);
        const Bytes tiff = TiffBuilder(ByteOrder::Big)
                               .size(600, 400)
                               .longs(tiff_tag::XResolution, {118})
                               .longs(tiff_tag::YResolution, {118})
                               .entry(tiff_tag::ResolutionUnit, u.type, 1, u.value)
                               .build();
        // Takes a copy out of the temporary result, so `info` stays valid. A header error would
        // make std::get throw and fail the test.
        const auto info = std::get<ImageInfo>(read_image_header(tiff));
        if (!u.x) {
            EXPECT_TRUE(info.fields.empty());
            continue;
        }
        ASSERT_EQ(info.fields.size(), 1U);
        EXPECT_EQ(info.fields.front().x, *u.x);
    }
}

}  // namespace
}  // namespace korvane
