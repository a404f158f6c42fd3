/*
 * Checks reading and writing of TIFF directories on small files built in memory. Reading goes from
 * TiffData::open() to ifd() or chain(), then through find() to an entry and a typed getter such as
 * rational(), which gives nothing for an entry of the wrong type. A header that is not accepted
 * makes open() come back empty, while a faulty directory or link comes back as an IfdError in
 * place of the Ifd. What append_tiff_header() and append_ifd() write is read back by that same
 * reader; put_ifd_entry() is tried on a bare list of entries, without a file.
 */
#include "core/formats/tiff_ifd.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/fixtures.hpp"

namespace korvane {
namespace {

using test::Bytes;
using test::TiffBuilder;

// Carries nothing but the byte order, so a test on it has to hand GetParam() to the builder and to
// the calls that read or write raw bytes.
class TiffIfdBothOrders : public ::testing::TestWithParam<ByteOrder> {};

TEST_P(TiffIfdBothOrders, ReadsEntriesValuesAndPositions) {
    const Bytes data = TiffBuilder(GetParam())
                           .size(600, 400, true)
                           .resolution({300, 1}, {150, 2}, 2)
                           .ascii(305, "korvane")
                           .build();
    const auto tiff = TiffData::open(data);
    ASSERT_TRUE(tiff);
    EXPECT_EQ(tiff->order(), GetParam());
    const auto ifd = std::get<Ifd>(tiff->ifd(tiff->first_ifd()));
    // Two entries from size(), three from resolution() with its unit, and the text.
    ASSERT_EQ(ifd.entries.size(), 6u);
    EXPECT_EQ(ifd.next, 0u);

    const auto* width = ifd.find(tiff_tag::ImageWidth);
    ASSERT_TRUE(width);
    EXPECT_TRUE(width->value_inline());
    // A classic entry is a tag (2 bytes), a type (2), a count (4) and a 4-byte field, so a value
    // that fits the field starts 8 bytes into the entry.
    EXPECT_EQ(width->value_position, width->position + 8);
    EXPECT_EQ(tiff->unsigned_value(*width), 600u);
    EXPECT_EQ(tiff->unsigned_value(*ifd.find(tiff_tag::ImageLength)), 400u);
    EXPECT_EQ(tiff->unsigned_value(*ifd.find(tiff_tag::ResolutionUnit)), 2u);

    // A RATIONAL is two 32-bit numbers, too long for the 4-byte field: the entry holds an offset
    // instead, and value_position is where that leads.
    const auto* x = ifd.find(tiff_tag::XResolution);
    ASSERT_TRUE(x);
    EXPECT_FALSE(x->value_inline());
    EXPECT_TRUE(x->value_fits);
    const auto rx = tiff->rational(*x);
    ASSERT_TRUE(rx);
    EXPECT_EQ(rx->numerator, 300u);
    EXPECT_EQ(rx->denominator, 1u);
    const auto ry = tiff->rational(*ifd.find(tiff_tag::YResolution));
    EXPECT_EQ(ry->numerator, 150u);
    EXPECT_EQ(ry->denominator, 2u);
    // Reading the raw bytes there shows that value_position counts from the start of the file,
    // which patching a value in place relies on.
    EXPECT_EQ(get_u32(data, x->value_position, GetParam()), 300u);

    EXPECT_FALSE(tiff->rational(*width));          // wrong type
    EXPECT_FALSE(tiff->unsigned_value(*x));        // wrong type
    EXPECT_FALSE(tiff->unsigned_value(*width, 1));  // past count
    EXPECT_EQ(ifd.find(999), nullptr);
}

TEST_P(TiffIfdBothOrders, PatchesAValueInPlace) {
    Bytes data = TiffBuilder(GetParam()).resolution({72, 1}, {72, 1}).build();
    const auto tiff = TiffData::open(data);
    const auto ifd = std::get<Ifd>(tiff->ifd(tiff->first_ifd()));
    // Overwrites the numerator alone, the first four of the value's eight bytes: 72/1 becomes
    // 300/1 and nothing moves. The file is then opened afresh, so that the new value is found by
    // way of the directory.
    ASSERT_TRUE(set_u32(data, ifd.find(tiff_tag::XResolution)->value_position, 300, GetParam()));
    const auto again = TiffData::open(data);
    const auto patched = std::get<Ifd>(again->ifd(again->first_ifd()));
    EXPECT_EQ(again->rational(*patched.find(tiff_tag::XResolution))->numerator, 300u);
}

TEST_P(TiffIfdBothOrders, WalksAChain) {
    const Bytes data = TiffBuilder(GetParam()).size(1, 1).next_ifd().size(2, 2).next_ifd().size(3, 3).build();
    const auto chain = std::get<std::vector<Ifd>>(TiffData::open(data)->chain());
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[2].next, 0u);
}

TEST_P(TiffIfdBothOrders, FindsALoop) {
    // link(from, to) counts directories from 0. A directory leading to itself and one leading back
    // to an earlier one must both end the walk with an error, not with the directories read so
    // far.
    const Bytes self = TiffBuilder(GetParam()).size(1, 1).link(0, 0).build();
    EXPECT_EQ(std::get<IfdError>(TiffData::open(self)->chain()), IfdError::Loop);
    const Bytes back = TiffBuilder(GetParam()).size(1, 1).next_ifd().size(2, 2).link(1, 0).build();
    EXPECT_EQ(std::get<IfdError>(TiffData::open(back)->chain()), IfdError::Loop);
}

TEST_P(TiffIfdBothOrders, RejectsWhatLiesPastTheEnd) {
    const Bytes data = TiffBuilder(GetParam()).size(1, 1).build();
    // Cut anywhere inside the IFD: its count, its entries or its link is missing.
    for (std::size_t cut = 8; cut < data.size(); ++cut) {
        // The shortest part is the bare 8-byte header, so open() succeeds for each cut and it is
        // ifd(8) that fails. The values of size(1, 1) stand inside their entries, which leaves the
        // link as the last thing in the data.
        const Bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(std::get<IfdError>(TiffData::open(part)->ifd(8)), IfdError::OutOfBounds) << cut;
    }
    const auto tiff = TiffData::open(data);
    // Adding the two bytes of the count to this position in 32 bits would wrap round to 1, which
    // lies inside the data.
    EXPECT_EQ(std::get<IfdError>(tiff->ifd(0xFFFFFFFF)), IfdError::OutOfBounds);
    const Bytes link_out = TiffBuilder(GetParam()).size(1, 1).link_raw(0, 0x7FFFFFFF).build();
    EXPECT_EQ(std::get<IfdError>(TiffData::open(link_out)->chain()), IfdError::OutOfBounds);
    const Bytes first_out = TiffBuilder(GetParam()).size(1, 1).first_ifd_raw(4000).build();
    EXPECT_EQ(std::get<IfdError>(TiffData::open(first_out)->chain()), IfdError::OutOfBounds);
}

TEST_P(TiffIfdBothOrders, KeepsAnEntryWhoseValueLiesOutside) {
    // The first offset lies past the end. The second value starts inside the file, but 0x40000000
    // values of 8 bytes make 0x200000000, which cut to 32 bits would be 0 and seem to fit.
    const Bytes data = TiffBuilder(GetParam())
                           .entry_at(tiff_tag::XResolution, tiff_type::Rational, 1, 0xFFFFFFF0)
                           .entry_at(tiff_tag::YResolution, tiff_type::Rational, 0x40000000, 8)
                           .entry_at(700, 99, 5, 8)  // unknown type
                           .build();
    const auto tiff = TiffData::open(data);
    const auto ifd = std::get<Ifd>(tiff->ifd(tiff->first_ifd()));
    ASSERT_EQ(ifd.entries.size(), 3u);
    // A value out of reach is marked on its entry and does not fail the directory, so the other
    // entries can still be used.
    for (const auto& e : ifd.entries) EXPECT_FALSE(e.value_fits) << e.tag;
    EXPECT_EQ(ifd.find(tiff_tag::YResolution)->value_size, 0x40000000ull * 8);
    EXPECT_FALSE(tiff->rational(*ifd.find(tiff_tag::XResolution)));
}

TEST_P(TiffIfdBothOrders, WritesADirectoryInTheOrderGiven) {
    const ByteOrder order = GetParam();
    const Bytes source = TiffBuilder(order).size(600, 400, true).build();
    const auto read = TiffData::open(source);
    ASSERT_TRUE(read);
    const Ifd old = std::get<Ifd>(read->ifd(read->first_ifd()));

    Bytes out;
    // The header takes eight bytes, so the position 8 it gives for the first directory is exactly
    // where append_ifd() goes on writing.
    append_tiff_header(out, order, 8);
    // Out of order on purpose, and one entry copied as it stood.
    append_ifd(out,
               {ifd_entry(tiff_tag::ResolutionUnit, tiff_type::Short, 3, order),
                ifd_entry(tiff_tag::ImageLength, tiff_type::Long, 70000, order),
                ifd_entry_bytes(source, *old.find(tiff_tag::ImageWidth)),
                ifd_entry(0x0200, tiff_type::SShort, 0xFFFF, order), ifd_entry(0x0201, tiff_type::SByte, 0x80, order)},
               0, order);
    const auto tiff = TiffData::open(out);
    ASSERT_TRUE(tiff);
    EXPECT_EQ(tiff->order(), order);
    const auto chain = std::get<std::vector<Ifd>>(tiff->chain());
    ASSERT_EQ(chain.size(), 1u);
    const Ifd& ifd = chain.front();
    ASSERT_EQ(ifd.entries.size(), 5u);
    // The entries stand as they were passed in: append_ifd() does not sort them by tag.
    EXPECT_EQ(ifd.entries[0].tag, tiff_tag::ResolutionUnit);
    EXPECT_EQ(ifd.entries[1].tag, tiff_tag::ImageLength);
    EXPECT_EQ(ifd.entries[2].tag, tiff_tag::ImageWidth);
    EXPECT_EQ(tiff->unsigned_value(ifd.entries[0]), 3u);
    // 70000 is past 65535, so it would not survive being written or read as 16 bits.
    EXPECT_EQ(tiff->unsigned_value(ifd.entries[1]), 70000u);
    EXPECT_EQ(tiff->unsigned_value(ifd.entries[2]), 600u);
    // A value shorter than the field stands at its start in both orders. Written as one 32-bit
    // number in big-endian order, 0xFFFF would land in the last two bytes instead.
    EXPECT_EQ(get_u16(out, ifd.entries[3].value_position, order), 0xFFFFu) << "SSHORT in the first two bytes";
    EXPECT_EQ(get_u8(out, ifd.entries[4].value_position), 0x80u) << "SBYTE in the first byte";
    // Header, count, five entries of 12 bytes and the link: 74 bytes, with nothing between or
    // after them.
    EXPECT_EQ(out.size(), 8u + 2 + 5 * 12 + 4);
}

// The empty prefix leaves names that end in /II or /MM. GoogleTest also applies this to tests of
// the suite defined further down, such as the one for BigTIFF.
INSTANTIATE_TEST_SUITE_P(, TiffIfdBothOrders, ::testing::Values(ByteOrder::Little, ByteOrder::Big),
                         [](const auto& info) { return info.param == ByteOrder::Little ? "II" : "MM"; });

// put_ifd_entry() on a directory of these tags (0: tag 1 of type 0, as gThumb writes it)
// gives this order; the type of the put entry is SHORT.
struct PutRow {
    const char* name;
    std::vector<std::uint16_t> tags;  // as they stand; 0 stands for the invalid entry
    std::uint16_t put;
    std::vector<std::uint16_t> expected;
};

// One run for each row of the table below, named after the row, so a name must be unique and made
// of letters, digits or underscores.
class PutIfdEntry : public ::testing::TestWithParam<PutRow> {};

TEST_P(PutIfdEntry, KeepsEveryOtherEntryWhereItStood) {
    const PutRow& row = GetParam();
    constexpr ByteOrder order = ByteOrder::Little;
    const auto entry_of = [](std::uint16_t tag) {
        // The entries already there are SHORT and the one put in is LONG, so the type tells a
        // replaced entry from one left alone.
        return tag == 0 ? ifd_entry(1, 0, 0, order) : ifd_entry(tag, tiff_type::Short, tag, order);
    };
    std::vector<IfdEntryBytes> entries;
    for (const std::uint16_t tag : row.tags) entries.push_back(entry_of(tag));
    put_ifd_entry(entries, ifd_entry(row.put, tiff_type::Long, 4242, order));

    std::vector<std::uint16_t> got;
    // An invalid entry is turned back into 0, so the result compares directly with the row.
    for (const IfdEntryBytes& e : entries) got.push_back(e.valid() ? e.tag : 0);
    EXPECT_EQ(got, row.expected);
    // Finds the first entry of the tag. With {283, 256, 283} that is the one to be replaced; the
    // count below shows that the second is still there.
    const auto put = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.tag == row.put; });
    ASSERT_NE(put, entries.end());
    EXPECT_EQ(put->type, tiff_type::Long) << "the new entry, not the one it replaced";
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [&](const auto& e) { return e.tag == row.put; }),
              std::count(row.expected.begin(), row.expected.end(), row.put));
}

// The rows fix one rule: an entry of the same tag is replaced where it stands, else the new one
// goes before the first greater tag, or to the end. Putting 283 into {256, 305, 282} passes 256
// and stops at 305, so it lands second and 282 stays last.
INSTANTIATE_TEST_SUITE_P(
    , PutIfdEntry,
    ::testing::Values(PutRow{"IntoAnEmptyDirectory", {}, 283, {283}},
                      PutRow{"BetweenItsNeighbours", {256, 282, 296}, 283, {256, 282, 283, 296}},
                      PutRow{"BeforeAll", {282, 296}, 256, {256, 282, 296}},
                      PutRow{"AfterAll", {256, 282}, 296, {256, 282, 296}},
                      PutRow{"InPlaceOfItsTag", {296, 283, 256}, 283, {296, 283, 256}},
                      PutRow{"InPlaceOfTheFirstOfItsTag", {283, 256, 283}, 283, {283, 256, 283}},
                      PutRow{"AnInvalidEntryStaysWhereItStood", {256, 271, 0, 282, 296, 305}, 283,
                             {256, 271, 0, 282, 283, 296, 305}},
                      PutRow{"AfterAnInvalidEntryBeforeAGreaterTag", {256, 0, 296}, 283, {256, 0, 283, 296}},
                      PutRow{"AnInvalidFirstEntryStaysFirst", {0, 256, 296}, 283, {0, 256, 283, 296}},
                      PutRow{"AfterATrailingInvalidEntry", {256, 282, 0}, 296, {256, 282, 0, 296}},
                      PutRow{"AnUnsortedDirectoryIsNotSorted", {256, 305, 282}, 283, {256, 283, 305, 282}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TiffIfd, EntryValidity) {
    EXPECT_TRUE(ifd_entry(1, tiff_type::Byte, 0, ByteOrder::Big).valid());
    EXPECT_TRUE(ifd_entry(1, tiff_type::Double, 0, ByteOrder::Big).valid());
    EXPECT_FALSE(ifd_entry(1, 0, 0, ByteOrder::Big).valid());
    EXPECT_TRUE(ifd_entry(1, tiff_type::IfdOffset, 0, ByteOrder::Big).valid());  // 13, as Exif and libtiff know it
    EXPECT_FALSE(ifd_entry(1, 14, 0, ByteOrder::Big).valid());
    // An entry of type 0 does not make the directory unreadable. It is listed like the others, and
    // its raw bytes still say that it is invalid.
    const Bytes data = TiffBuilder().entry(1, 0, 1, Bytes{0, 0, 0, 0}).build();
    const auto tiff = TiffData::open(data);
    const auto ifd = std::get<Ifd>(tiff->ifd(tiff->first_ifd()));
    EXPECT_FALSE(ifd_entry_bytes(data, ifd.entries.front()).valid());
}

TEST(TiffIfd, OpensOnlyClassicTiff) {
    EXPECT_FALSE(TiffData::open(Bytes{}));
    // Too short for the eight bytes of a header.
    EXPECT_FALSE(TiffData::open(test::bytes_of("II*\0")));
    EXPECT_FALSE(TiffData::open(Bytes{'I', 'I', 43, 0, 8, 0, 0, 0}));  // BigTIFF
    EXPECT_FALSE(TiffData::open(Bytes{'I', 'M', 42, 0, 8, 0, 0, 0}));
    // Read in big-endian order, these two bytes are 0x2A00, not 42.
    EXPECT_FALSE(TiffData::open(Bytes{'M', 'M', 42, 0, 0, 0, 0, 8}));  // 42 in the wrong order
    const auto mm = TiffData::open(Bytes{'M', 'M', 0, 42, 0, 0, 0, 8});
    ASSERT_TRUE(mm);
    EXPECT_EQ(mm->first_ifd(), 8u);
}

TEST(TiffIfd, TypeSizes) {
    EXPECT_EQ(tiff_type_size(tiff_type::Byte), 1u);
    EXPECT_EQ(tiff_type_size(tiff_type::Short), 2u);
    EXPECT_EQ(tiff_type_size(tiff_type::Long), 4u);
    EXPECT_EQ(tiff_type_size(tiff_type::Rational), 8u);
    EXPECT_EQ(tiff_type_size(tiff_type::Double), 8u);
    // A size of 0 stands for a type that is not known, here also for 14, in the gap before LONG8
    // (16), and 19, just past IFD8 (18).
    EXPECT_EQ(tiff_type_size(0), 0u);
    EXPECT_EQ(tiff_type_size(tiff_type::IfdOffset), 4u);
    EXPECT_EQ(tiff_type_size(tiff_type::Long8), 8u);
    EXPECT_EQ(tiff_type_size(tiff_type::Ifd8), 8u);
    EXPECT_EQ(tiff_type_size(14), 0u);
    EXPECT_EQ(tiff_type_size(19), 0u);
}

// A BigTIFF of two directories: IFD0 with a width (SHORT), an inline RATIONAL, a LONG8
// strip offset and an ASCII value out of line, linked to IFD1 with one entry.
Bytes big_tiff(ByteOrder order) {
    const bool le = order == ByteOrder::Little;
    // The header is 16 bytes: the order mark, the version 43, the size of an offset (8), a zero
    // and the 8-byte position of IFD0.
    Bytes b{static_cast<std::uint8_t>(le ? 'I' : 'M'), static_cast<std::uint8_t>(le ? 'I' : 'M')};
    put_u16(b, 43, order);
    put_u16(b, 8, order);
    put_u16(b, 0, order);
    put_u64(b, 16, order);  // IFD0
    // Writes the field as one 64-bit number, which suits an offset. A shorter value would end up
    // in the wrong bytes in big-endian order, so those entries are written out by hand.
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint64_t count, std::uint64_t value) {
        put_u16(b, tag, order);
        put_u16(b, type, order);
        put_u64(b, count, order);
        put_u64(b, value, order);
    };
    put_u64(b, 4, order);
    Bytes short_value;  // a SHORT in the first two bytes of the 8-byte field
    put_u16(short_value, 600, order);
    short_value.resize(8, 0);
    put_u16(b, tiff_tag::ImageWidth, order);
    put_u16(b, tiff_type::Short, order);
    put_u64(b, 1, order);
    test::append(b, short_value);
    put_u16(b, tiff_tag::StripOffsets, order);
    put_u16(b, tiff_type::Long8, order);
    put_u64(b, 1, order);
    // One more than 32 bits can hold, so a reader that cuts offsets short would get 0.
    put_u64(b, 0x1'0000'0000ull, order);
    put_u16(b, tiff_tag::XResolution, order);
    put_u16(b, tiff_type::Rational, order);
    put_u64(b, 1, order);
    // The field has eight bytes here, so a RATIONAL stands inside its entry, unlike in classic
    // TIFF.
    put_u32(b, 300, order);
    put_u32(b, 1, order);
    // Nine bytes are one too many for the field. The offset is 16 for the header, 8 for the count,
    // 80 for the entries and 8 for the link: 112.
    entry(305, tiff_type::Ascii, 9, 16 + 8 + 4 * 20 + 8);  // "korvane!\0", after the link
    put_u64(b, 16 + 8 + 4 * 20 + 8 + 10, order);            // IFD1, after the text
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    // Ten bytes put IFD1 at 122, the position written above.
    test::append(b, test::bytes_of(std::string_view("korvane!\0\0", 10)));
    put_u64(b, 1, order);
    put_u16(b, tiff_tag::ImageLength, order);
    put_u16(b, tiff_type::Long, order);
    put_u64(b, 1, order);
    put_u32(b, 400, order);  // a LONG in the first four bytes of the field, in either order
    put_u32(b, 0, order);
    put_u64(b, 0, order);
    return b;
}

TEST_P(TiffIfdBothOrders, ReadsBigTiffWhereAsked) {
    const Bytes data = big_tiff(GetParam());
    EXPECT_FALSE(TiffData::open(data));  // as Exif is read
    const auto tiff = TiffData::open(data, TiffVersions::ClassicOrBig);
    ASSERT_TRUE(tiff);
    EXPECT_TRUE(tiff->big());
    EXPECT_EQ(tiff->entry_size(), 20u);
    const auto chain = std::get<std::vector<Ifd>>(tiff->chain());
    ASSERT_EQ(chain.size(), 2u);
    const Ifd& ifd0 = chain[0];
    ASSERT_EQ(ifd0.entries.size(), 4u);
    // Position 104, right after the entries; the link itself takes eight bytes.
    EXPECT_EQ(ifd0.next_position, 16u + 8 + 4 * 20);
    EXPECT_EQ(ifd0.end, ifd0.next_position + 8);
    EXPECT_EQ(tiff->unsigned_value(*ifd0.find(tiff_tag::ImageWidth)), 600u);
    EXPECT_EQ(tiff->offset_value(*ifd0.find(tiff_tag::StripOffsets)), 0x1'0000'0000ull);
    EXPECT_FALSE(tiff->unsigned_value(*ifd0.find(tiff_tag::StripOffsets)));  // LONG8 is no 32-bit value
    const IfdEntry* x = ifd0.find(tiff_tag::XResolution);
    EXPECT_TRUE(x->value_inline());
    // Tag (2 bytes), type (2) and a 64-bit count (8) come before the field, against 8 bytes in a
    // classic entry.
    EXPECT_EQ(x->value_position, x->position + 12);
    EXPECT_EQ(tiff->rational(*x)->numerator, 300u);
    const IfdEntry* text = ifd0.find(305);
    EXPECT_FALSE(text->value_inline());
    EXPECT_TRUE(text->value_fits);
    EXPECT_EQ(data.at(text->value_position), 'k');
    EXPECT_EQ(tiff->unsigned_value(*chain[1].find(tiff_tag::ImageLength)), 400u);
}

TEST(TiffIfd, RefusesABigTiffDirectoryOfMoreEntriesThanTheFileHolds) {
    Bytes b{'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    // In 64 bits, 20 times this count wraps round to -20. The end of the directory would then come
    // out as 16 + 8 - 20 + 8 = 12, well inside the file.
    put_u64(b, 0xFFFF'FFFF'FFFF'FFFFull, ByteOrder::Little);  // the entries' bytes would overflow
    b.resize(200, 0);
    const auto tiff = TiffData::open(b, TiffVersions::ClassicOrBig);
    // Opening succeeds, as the header is sound; the count is checked when the directory is read.
    ASSERT_TRUE(tiff);
    EXPECT_EQ(std::get<IfdError>(tiff->ifd(16)), IfdError::OutOfBounds);
    set_u64(b, 16, 9, ByteOrder::Little);  // 9 entries of 20 bytes and a link: 196 bytes past 16
    EXPECT_EQ(std::get<IfdError>(TiffData::open(b, TiffVersions::ClassicOrBig)->ifd(16)), IfdError::OutOfBounds);
    // Eight entries need 8 + 160 + 8 = 176 bytes and end at 192 of 200. They are all zeros, so of
    // type 0, and the directory is still read.
    set_u64(b, 16, 8, ByteOrder::Little);
    EXPECT_TRUE(std::holds_alternative<Ifd>(TiffData::open(b, TiffVersions::ClassicOrBig)->ifd(16)));
}

}  // namespace
}  // namespace korvane
