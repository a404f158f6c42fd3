// Exif IFD0 gets 300/1 x 300/1 per inch: in place where it can, else in an appended IFD0
// that leaves every existing byte where it was.

#include <gtest/gtest.h>

#include "core/formats/exif_resolution.hpp"
#include "core/retag/exif_retag.hpp"
#include "core/formats/tiff_ifd.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane::test {
namespace {

// Feeds TIFF data from TiffBuilder to retag_exif_tiff and reads the result back with TiffData. An
// output as long as the input shows a patch in place; a longer one holds an appended IFD0, to
// which the header's pointer now leads while the old directory stays where it was. ExifRetag runs
// its parameterised tests in both byte orders, and ExifRetagTypes takes a table of stored types
// through both ways. resolution_of turns a directory into this struct, which expect_300_per_inch
// compares with 300/1, 300/1 and inches.
struct Resolution {
    Rational x, y;
    // Stays 0 where the directory has no readable unit, so a missing tag fails the comparison with
    // 2.
    std::uint32_t unit = 0;
};

// Walks the whole chain of directories and takes the first, or the second for the thumbnail. Data
// that cannot be read is recorded as a failure and yields zeros; a missing second directory makes
// at() throw.
Resolution resolution_of(const Bytes& tiff, bool thumbnail = false) {
    const auto data = TiffData::open(tiff);
    EXPECT_TRUE(data.has_value());
    if (!data) return {};
    const auto chain = data->chain();
    EXPECT_TRUE(std::holds_alternative<std::vector<Ifd>>(chain));
    if (!std::holds_alternative<std::vector<Ifd>>(chain)) return {};
    const auto& ifds = std::get<std::vector<Ifd>>(chain);
    const Ifd& ifd = ifds.at(thumbnail ? 1 : 0);
    Resolution r;
    if (const auto* e = ifd.find(tiff_tag::XResolution)) r.x = data->rational(*e).value_or(Rational{});
    if (const auto* e = ifd.find(tiff_tag::YResolution)) r.y = data->rational(*e).value_or(Rational{});
    if (const auto* e = ifd.find(tiff_tag::ResolutionUnit)) r.unit = data->unsigned_value(*e).value_or(0);
    return r;
}

// Compares the fractions as stored, not their quotient: 600/2 would fail. Unit 2 is the inch.
void expect_300_per_inch(const Resolution& r) {
    EXPECT_EQ(r.x.numerator, 300U);
    EXPECT_EQ(r.x.denominator, 1U);
    EXPECT_EQ(r.y.numerator, 300U);
    EXPECT_EQ(r.y.denominator, 1U);
    EXPECT_EQ(r.unit, 2U);
}

class ExifRetag : public testing::TestWithParam<ByteOrder> {};

TEST_P(ExifRetag, PatchesPresentTagsInPlace) {
    // The unit starts as 3, centimetres, so that it has to change along with both axes.
    const Bytes tiff = TiffBuilder(GetParam()).resolution({72, 1}, {96, 1}, 3).shorts(0x0112, {6}).build();
    const Bytes out = std::get<Bytes>(retag_exif_tiff(tiff));
    ASSERT_EQ(out.size(), tiff.size()) << "patched in place, nothing added";
    expect_300_per_inch(resolution_of(out));
    std::size_t differing = 0;
    for (std::size_t i = 0; i < out.size(); ++i) differing += out[i] != tiff[i];
    // The bound is 8 + 8 bytes for the rationals and 1 for the unit, whose other byte is 0 before
    // and after. Fewer really differ: 72 and 96 each change to 300 in two bytes, the denominators
    // stay 1, and the unit adds one, 5 in all.
    EXPECT_LE(differing, 17U) << "only the two rationals and the unit change";
}

TEST_P(ExifRetag, AppendsANewDirectoryWhereTagsAreMissing) {
    const Bytes tiff = TiffBuilder(GetParam())
                           .ascii(0x010F, "Korvane camera")
                           .shorts(0x0112, {6})
                           .rationals(tiff_tag::XResolution, {{72, 1}})  // Y and the unit missing
                           .next_ifd()
                           .longs(0x0201, {0})
                           .build();
    const Bytes out = std::get<Bytes>(retag_exif_tiff(tiff));
    ASSERT_GT(out.size(), tiff.size());
    // Only the header's pointer to IFD0 changed before the end of the old data.
    for (std::size_t i = 0; i < tiff.size(); ++i) {
        if (i >= 4 && i < 8) continue;
        ASSERT_EQ(out[i], tiff[i]) << "byte " << i << " moved or changed";
    }
    expect_300_per_inch(resolution_of(out));
    const auto data = TiffData::open(out);
    // Found through the header's new pointer, so this is the appended directory and not the old
    // one still lying in the data.
    const Ifd ifd0 = std::get<Ifd>(data->ifd(data->first_ifd()));
    ASSERT_NE(ifd0.find(0x0112), nullptr);
    EXPECT_EQ(data->unsigned_value(*ifd0.find(0x0112)), 6U) << "orientation kept";
    ASSERT_NE(ifd0.find(0x010F), nullptr);
    // The text is longer than the 4 bytes an entry can hold, so the copied entry carries an offset
    // to it. That offset stays right only because no old byte moved.
    EXPECT_TRUE(ifd0.find(0x010F)->value_fits);
    // Builds the same data once more to ask where its IFD1 lies. These calls must match those that
    // built tiff above, or the offset is that of another layout.
    EXPECT_EQ(ifd0.next, TiffBuilder(GetParam()).ascii(0x010F, "Korvane camera").shorts(0x0112, {6})
                             .rationals(tiff_tag::XResolution, {{72, 1}}).next_ifd().longs(0x0201, {0})
                             .ifd_offset(1))
        << "IFD1 still linked";
    // Starts at 1 to compare each entry with the one before. The strict comparison also rules out
    // a tag entered twice, such as an old XResolution kept beside a new one.
    for (std::size_t i = 1; i < ifd0.entries.size(); ++i) {
        EXPECT_LT(ifd0.entries[i - 1].tag, ifd0.entries[i].tag) << "entries sorted by tag";
    }
    // TIFF wants a directory to begin at an even offset, so data of odd length needs a fill byte
    // before the new one.
    EXPECT_EQ(ifd0.position % 2, 0U);
}

TEST_P(ExifRetag, PatchesTheThumbnailDirectoryToo) {
    const Bytes tiff = TiffBuilder(GetParam())
                           .resolution({72, 1}, {72, 1}, 2)
                           .next_ifd()
                           .resolution({72, 1}, {72, 1}, 2)
                           .build();
    const Bytes out = std::get<Bytes>(retag_exif_tiff(tiff));
    expect_300_per_inch(resolution_of(out, true));
}

// IFD0 as gThumb writes it: not sorted, with an entry of tag 1 and type 0 among the others,
// the resolution as SLONG, and here without YResolution, so the retag must add one.
Bytes gthumb_ifd0(ByteOrder order) {
    // Written in the order of the file under test, so that the four bytes mean 72 and 2 in
    // Motorola data as well.
    Bytes slong_72, slong_2;
    put_u32(slong_72, 72, order);
    put_u32(slong_2, 2, order);
    return TiffBuilder(order)
        .as_listed()
        .longs(tiff_tag::ImageWidth, {1622})
        .longs(tiff_tag::ImageLength, {2880})
        .ascii(0x010F, "Korvane camera")
        .shorts(0x0112, {1})
        .entry(tiff_tag::XResolution, tiff_type::SLong, 1, slong_72)
        .entry(1, 0, 1, Bytes{0, 0, 0, 0})
        .entry(tiff_tag::ResolutionUnit, tiff_type::SLong, 1, slong_2)
        .ascii(0x0131, "gThumb 3.11.3")
        .build();
}

// Lists the tags as they stand, without sorting. Unreadable data gives an empty list, which fails
// the caller's comparison instead of throwing.
std::vector<std::uint16_t> ifd0_tags(const Bytes& tiff) {
    const auto data = TiffData::open(tiff);
    if (!data) return {};
    const auto ifd0 = data->ifd(data->first_ifd());
    if (!std::holds_alternative<Ifd>(ifd0)) return {};
    std::vector<std::uint16_t> tags;
    for (const IfdEntry& e : std::get<Ifd>(ifd0).entries) tags.push_back(e.tag);
    return tags;
}

TEST_P(ExifRetag, AGainedEntryLeavesTheOthersInTheirOrder) {
    const Bytes tiff = gthumb_ifd0(GetParam());
    const Bytes out = std::get<Bytes>(retag_exif_tiff(tiff));
    // Pins the input first, so that the next expectation shows the retag's work alone. YResolution
    // is 283: 256, 257, 271, 274 and 282 are smaller, the entry of tag 1 is invalid and does not
    // count, and 296 is the first greater one, so 283 lands at index 6.
    EXPECT_EQ(ifd0_tags(tiff), (std::vector<std::uint16_t>{256, 257, 0x010F, 0x0112, 282, 1, 296, 0x0131}));
    EXPECT_EQ(ifd0_tags(out), (std::vector<std::uint16_t>{256, 257, 0x010F, 0x0112, 282, 1, 283, 296, 0x0131}))
        << "YResolution goes before the next valid entry of a greater tag; nothing else moves";
    const auto data = TiffData::open(out);
    const Ifd ifd0 = std::get<Ifd>(data->ifd(data->first_ifd()));
    // Index 5 is the entry of tag 1 in both lists, as the new one went in behind it.
    EXPECT_EQ(ifd0.entries[5].type, 0U) << "the invalid entry is copied as it stood";
    // Leaves out the 8 bytes of the header, where the pointer to IFD0 has changed.
    EXPECT_TRUE(std::equal(tiff.begin() + 8, tiff.end(), out.begin() + 8)) << "old bytes untouched";
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifRetag, testing::Values(ByteOrder::Little, ByteOrder::Big),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                             return info.param == ByteOrder::Little ? "Intel" : "Motorola";
                         });

TEST(ExifRetag, ARationalInsideItsDirectoryIsNotOverwritten) {
    // XResolution's value offset points at IFD0's own entries: patching it there would
    // destroy them, so a new directory is appended instead.
    TiffBuilder b(ByteOrder::Little);
    // IFD0 begins at 8 with a two-byte count, so offset 10 is its first entry. A rational written
    // there would cover bytes 10 to 17, the entry's tag, type, count and half of its value field.
    b.entry_at(tiff_tag::XResolution, tiff_type::Rational, 1, 10)
        .rationals(tiff_tag::YResolution, {{72, 1}})
        .shorts(tiff_tag::ResolutionUnit, {2});
    const Bytes tiff = b.build();
    const Bytes out = std::get<Bytes>(retag_exif_tiff(tiff));
    EXPECT_TRUE(std::equal(tiff.begin() + 8, tiff.end(), out.begin() + 8)) << "old directory untouched";
    expect_300_per_inch(resolution_of(out));
}

TEST(ExifRetag, AThumbnailRationalPointingIntoIfd0LeavesIfd0Whole) {
    TiffBuilder b(ByteOrder::Big);
    // Offset 8 is where IFD0 begins: eight bytes written there would replace its entry count and
    // half of its first entry.
    b.resolution({72, 1}, {72, 1}, 2).next_ifd().entry_at(tiff_tag::XResolution, tiff_type::Rational, 1, 8);
    const Bytes tiff = b.build();
    const Bytes out = std::get<Bytes>(retag_exif_tiff(tiff));
    const auto data = TiffData::open(out);
    const auto ifd0 = std::get<Ifd>(data->ifd(data->first_ifd()));
    EXPECT_EQ(ifd0.entries.size(), 3U);
    expect_300_per_inch(resolution_of(out));
    // Covers the count and three entries of 12 bytes, 38 bytes from offset 8. They stay equal
    // although IFD0 is patched, since its rationals lie outside the entries and its unit was 2
    // already.
    EXPECT_TRUE(std::equal(out.begin() + 8, out.begin() + 8 + 2 + 3 * 12, tiff.begin() + 8))
        << "IFD0's entries were overwritten";
}

// One axis or unit as a directory stores it and as the retag must leave it.
struct StoredValue {
    // One of the tiff_type constants. Together with the size of value it gives the entry's count,
    // so the two have to fit each other.
    std::uint16_t type;
    Bytes value;  // little-endian; the table's data are written in Intel order
};

// One case of the table. The name becomes part of the test's name, where GoogleTest takes only
// letters, digits and underscores, and no name may occur twice.
struct TypeRow {
    std::string name;
    StoredValue axis;            // XResolution and YResolution
    StoredValue unit;            // ResolutionUnit
    std::uint16_t axis_after;    // the type they say 300 in
    bool in_place;               // patched where they stood, no directory appended
};

// GoogleTest finds this through the namespace of TypeRow and prints the name of a failing case
// instead of its raw bytes.
void PrintTo(const TypeRow& row, std::ostream* os) { *os << row.name; }

// Lowest byte first: 72 gives 48 00 00 00 in hexadecimal.
Bytes le32(std::uint32_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)}; }

std::vector<TypeRow> type_rows() {
    // Row by row: one initializer list of these rows, each with its vectors, makes MinGW's
    // GCC 12 at -O3 warn of vectors used uninitialised.
    using namespace tiff_type;
    const StoredValue short_inch{Short, {2, 0}};
    std::vector<TypeRow> rows;
    const auto row = [&](std::string name, StoredValue axis, StoredValue unit, std::uint16_t after, bool in_place) {
        rows.push_back({std::move(name), std::move(axis), std::move(unit), after, in_place});
    };
    row("Short", {Short, {72, 0}}, short_inch, Short, true);
    row("SShort", {SShort, {72, 0}}, {SShort, {2, 0}}, SShort, true);
    row("Long", {Long, le32(72)}, {Long, le32(2)}, Long, true);
    row("SLongAsGThumbWritesIt", {SLong, le32(72)}, {SLong, le32(2)}, SLong, true);
    // 0xFFFFFFB8 is -72 in two's complement. The retag has to leave +300, so the old sign must not
    // survive.
    row("SLongNegative", {SLong, le32(0xFFFFFFB8)}, short_inch, SLong, true);
    row("Rational", {tiff_type::Rational, concat(le32(72), le32(1))}, short_inch, tiff_type::Rational, true);
    row("SRationalAsDarktableWritesIt", {SRational, concat(le32(72), le32(1))}, short_inch, SRational, true);
    row("Float", {Float, le32(0x42900000)}, short_inch, Float, true);                   // 72.0f
    // The low half of the double comes first in Intel order. It is all zero, as 72 is 1.125 times
    // 2 to the 6th and needs only the top bits.
    row("Double", {Double, concat(le32(0), le32(0x40520000))}, short_inch, Double, true);  // 72.0
    // 300 does not fit in a byte: the entry becomes a SHORT where it stands.
    row("ByteBecomesShort", {Byte, {72}}, {Byte, {2}}, Short, true);
    row("SByteBecomesShort", {SByte, {72}}, {SByte, {2}}, Short, true);
    // No number to set: a new directory says it as a RATIONAL, the unit as a SHORT.
    row("AsciiIsReplaced", {Ascii, {'7', '2', 0}}, short_inch, tiff_type::Rational, false);
    // The axes could be patched and keep their LONG, but the unit alone forces a new directory:
    // hence Long after, and not in place.
    row("UnitOfRationalIsReplaced", {Long, le32(72)}, {tiff_type::Rational, concat(le32(2), le32(1))}, Long, false);
    return rows;
}

class ExifRetagTypes : public testing::TestWithParam<TypeRow> {};

// The value of `tag` in `ifd`, as the engine's reader takes it.
std::optional<TiffNumber> number_of(const TiffData& data, const Ifd& ifd, std::uint16_t tag) {
    const IfdEntry* e = ifd.find(tag);
    return e != nullptr ? data.number(*e) : std::nullopt;
}

// Which members count depends on the kind: a whole number has no denominator to compare, and a
// ratio must be exactly 300/1. The comparison with a real is exact too, as 300 has an exact value
// in float and double.
bool is_300(const TiffNumber& n) {
    switch (n.kind) {
        case TiffNumber::Kind::Whole: return n.numerator == 300;
        case TiffNumber::Kind::Ratio: return n.numerator == 300 && n.denominator == 1;
        case TiffNumber::Kind::Real: return n.real == 300;
    }
    return false;
}

TEST_P(ExifRetagTypes, EveryCopySays300InTheTypeWhereItStands) {
    const TypeRow& row = GetParam();
    // Derives the entry's count from the bytes: 8 bytes of RATIONAL are one value, the 3 bytes of
    // the ASCII row are three.
    const auto count = [](const StoredValue& v) {
        return static_cast<std::uint32_t>(v.value.size() / tiff_type_size(v.type));
    };
    TiffBuilder b(ByteOrder::Little);
    // Both directories get the same entries, so one row tests IFD0 and the thumbnail's directory
    // together. The builder begins in IFD0, so only the second round opens a new one.
    for (int ifd = 0; ifd < 2; ++ifd) {
        if (ifd == 1) b.next_ifd();
        b.entry(tiff_tag::XResolution, row.axis.type, count(row.axis), row.axis.value)
            .entry(tiff_tag::YResolution, row.axis.type, count(row.axis), row.axis.value)
            .entry(tiff_tag::ResolutionUnit, row.unit.type, count(row.unit), row.unit.value)
            .shorts(0x0112, {1});
    }
    const Bytes tiff = b.build();
    const Bytes out = std::get<Bytes>(retag_exif_tiff(tiff));
    EXPECT_EQ(out.size() == tiff.size(), row.in_place);

    const auto data = TiffData::open(out);
    const auto ifds = std::get<std::vector<Ifd>>(data->chain());
    ASSERT_EQ(ifds.size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "IFD0" : "IFD1");
        const Ifd& ifd = ifds[i];
        if (i == 1 && !row.in_place) {
            continue;  // a thumbnail's directory is only ever patched where it stands
        }
        for (const std::uint16_t tag : {tiff_tag::XResolution, tiff_tag::YResolution}) {
            ASSERT_NE(ifd.find(tag), nullptr);
            EXPECT_EQ(ifd.find(tag)->type, row.axis_after) << tag;
            const auto n = number_of(*data, ifd, tag);
            ASSERT_TRUE(n.has_value()) << tag;
            EXPECT_TRUE(is_300(*n)) << tag;
        }
        // Only the value is compared, since the type of the unit differs from row to row and the
        // table has no column for it.
        const auto unit = number_of(*data, ifd, tiff_tag::ResolutionUnit);
        ASSERT_TRUE(unit.has_value());
        EXPECT_EQ(unit->kind, TiffNumber::Kind::Whole);
        EXPECT_EQ(unit->numerator, 2);
        EXPECT_EQ(data->unsigned_value(*ifd.find(0x0112)), 1U) << "the orientation kept";
    }
    // The engine's reader finds 300 x 300 per inch in IFD0.
    const auto field = exif_resolution(out);
    // Two layers to open: the variant holds an error or an answer, and the answer may still be
    // that there is no resolution.
    ASSERT_TRUE(std::holds_alternative<std::optional<ResolutionField>>(field));
    const auto& read = std::get<std::optional<ResolutionField>>(field);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->x, (Dpi{300, true}));
    EXPECT_EQ(read->y, (Dpi{300, true}));
}

// With the empty prefix the tests are called by the suite's name alone, followed by the row's
// name.
INSTANTIATE_TEST_SUITE_P(, ExifRetagTypes, testing::ValuesIn(type_rows()),
                         [](const testing::TestParamInfo<TypeRow>& info) { return info.param.name; });

TEST(ExifRetag, ADirectoryThatGainsAnAxisKeepsTheTypeOfTheOther) {
    // gThumb's SLONG XResolution without YResolution: the new directory keeps X as an SLONG
    // and says Y as a RATIONAL, both 300.
    const Bytes tiff = TiffBuilder(ByteOrder::Big).entry(tiff_tag::XResolution, tiff_type::SLong, 1, Bytes{0, 0, 0, 72}).build();
    const Bytes out = std::get<Bytes>(retag_exif_tiff(tiff));
    const auto data = TiffData::open(out);
    const Ifd ifd0 = std::get<Ifd>(data->ifd(data->first_ifd()));
    ASSERT_NE(ifd0.find(tiff_tag::YResolution), nullptr);
    EXPECT_EQ(ifd0.find(tiff_tag::XResolution)->type, tiff_type::SLong);
    EXPECT_EQ(ifd0.find(tiff_tag::YResolution)->type, tiff_type::Rational);
    // The unit was missing as well. It is added as a SHORT, while the XResolution already there
    // keeps its type.
    EXPECT_EQ(ifd0.find(tiff_tag::ResolutionUnit)->type, tiff_type::Short);
    for (const std::uint16_t tag : {tiff_tag::XResolution, tiff_tag::YResolution}) {
        EXPECT_TRUE(is_300(*number_of(*data, ifd0, tag))) << tag;
    }
}

// Data made from nothing, not retagged, has to pass the same comparison as the retagged data
// above.
TEST(ExifRetag, MinimalExifDeclares300PerInch) { expect_300_per_inch(resolution_of(minimal_exif_tiff())); }

TEST(ExifRetag, RefusesDataThatIsNotTiff) {
    // Four kinds of damage: no data, a header cut off after 4 of its 8 bytes, 43 where TIFF has
    // 42, and a first directory whose offset lies far past the end.
    for (const Bytes& bad : {Bytes{}, Bytes{'I', 'I', 42, 0}, Bytes{'M', 'M', 0, 43, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0},
                             TiffBuilder().resolution({1, 1}, {1, 1}).first_ifd_raw(0xFFFFFFF0).build()}) {
        const auto result = retag_exif_tiff(bad);
        ASSERT_TRUE(std::holds_alternative<StructureError>(result));
        EXPECT_EQ(std::get<StructureError>(result), StructureError::Damaged);
    }
}

}  // namespace
}  // namespace korvane::test
