// The lossless TIFF retag over directory layouts made by hand: where a value can be
// patched in place, where a page needs a new directory, where a write would touch another
// value or the image data, and what is refused.

#include <gtest/gtest.h>

#include <string>

#include "core/formats/tiff_ifd.hpp"
#include "core/retag/retag.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/retag_expectations.hpp"

namespace korvane::test {
namespace {

// The names are the two byte-order marks that open a TIFF file: II for low byte first, MM for high
// byte first.
constexpr auto II = ByteOrder::Little;
constexpr auto MM = ByteOrder::Big;

// `tiff` with its IFD0's one strip (StripOffsets and StripByteCounts, LONGs in the entry)
// pointing at `data` appended after it, or at `at` (within the file) when given.
Bytes with_strip(Bytes tiff, const Bytes& data, std::optional<std::uint32_t> at = std::nullopt) {
    // The directory and the byte order are taken before the patches, since the patches change the
    // buffer they were read from.
    const auto read = TiffData::open(tiff);
    const auto ifd0 = std::get<Ifd>(read->ifd(read->first_ifd()));
    const ByteOrder order = read->order();
    // One LONG fits in the entry's own value slot, so value_position points into the directory
    // itself. The offset is the file's size before the append, which is why the data are appended
    // last.
    set_u32(tiff, ifd0.find(tiff_tag::StripOffsets)->value_position, at.value_or(static_cast<std::uint32_t>(tiff.size())), order);
    // When `at` is given, `data` counts only for its size; its bytes are not written.
    set_u32(tiff, ifd0.find(tiff_tag::StripByteCounts)->value_position, static_cast<std::uint32_t>(data.size()), order);
    if (!at) append(tiff, data);
    return tiff;
}

// The zeros only reserve the two strip entries, which with_strip fills in once the file is built
// and its length is known.
TiffBuilder page(ByteOrder order) {
    return TiffBuilder(order).size(8, 4).longs(tiff_tag::StripOffsets, {0}).longs(tiff_tag::StripByteCounts, {0});
}

const Bytes pixels{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Each 72/1 becomes 300/1, one character more, so the rewritten packet is two characters longer
// and cannot fit in its old place. The unit 3 is centimetres and has to change to 2, inches.
constexpr std::string_view xmp_72 =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:Description xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
    "tiff:XResolution=\"72/1\" tiff:YResolution=\"72/1\" tiff:ResolutionUnit=\"3\"/></x:xmpmeta>";

struct LayoutRow {
    std::string name;
    Bytes source;
    // False also demands that the length stays exactly the same, so a row marked so proves the
    // patch was made in place.
    bool grows;          // a new directory or value is written after the data
    std::size_t fields;  // the pages the engine judges
};

void PrintTo(const LayoutRow& row, std::ostream* os) { *os << row.name; }

// A rational takes 8 bytes and stands outside its entry, while SHORT and LONG values sit in the
// entry and can be overwritten there. A missing, doubled or signed resolution entry calls for a
// new directory, so those rows are marked as growing.
std::vector<LayoutRow> layout_rows() {
    // The rational of IFD0's XResolution, as the builder places it: right after IFD0.
    const Bytes in_place = with_strip(page(MM).resolution({72, 1}, {96, 1}, 3).build(), pixels);
    // The file is built without a strip first, because the position of its rational is only known
    // afterwards.
    Bytes over_pixels = page(II).resolution({72, 1}, {72, 1}, 2).build();
    {
        const auto read = TiffData::open(over_pixels);
        const auto ifd0 = std::get<Ifd>(read->ifd(read->first_ifd()));
        // The "image data" begin where XResolution's rational stands: writing 300/1 there
        // would change them.
        over_pixels = with_strip(over_pixels, Bytes(8, 0),
                                 static_cast<std::uint32_t>(ifd0.find(tiff_tag::XResolution)->value_position));
    }
    // Page 2 gets resolution entries that point at 0 for now; they are redirected below once page
    // 1's rational can be located.
    Bytes shared = page(II).resolution({72, 1}, {72, 1}, 2).next_ifd().size(8, 4).entry_at(tiff_tag::XResolution, tiff_type::Rational, 1, 0)
                       .entry_at(tiff_tag::YResolution, tiff_type::Rational, 1, 0).shorts(tiff_tag::ResolutionUnit, {2}).build();
    {
        // Page 2's resolutions point at page 1's X rational, as some writers share them.
        const auto read = TiffData::open(shared);
        const auto chain = std::get<std::vector<Ifd>>(read->chain());
        const auto x0 = static_cast<std::uint32_t>(chain[0].find(tiff_tag::XResolution)->value_position);
        // A classic directory entry is 12 bytes: tag (2), type (2), count (4), then the value or
        // its offset, hence the 8. One write of 300/1 then serves three entries on two pages, and
        // the file need not grow.
        set_u32(shared, chain[1].find(tiff_tag::XResolution)->position + 8, x0, II);
        set_u32(shared, chain[1].find(tiff_tag::YResolution)->position + 8, x0, II);
        // The pixels are attached last, so they follow both directories and all their values.
        shared = with_strip(shared, pixels);
    }
    return {
        {"AllThreeInPlace", in_place, false, 1},
        {"ShortResolutionsInPlace",
         with_strip(page(II).shorts(tiff_tag::XResolution, {72}).shorts(tiff_tag::YResolution, {72})
                        .shorts(tiff_tag::ResolutionUnit, {2}).build(), pixels),
         false, 1},
        {"LongUnitInPlace", with_strip(page(MM).resolution({72, 1}, {72, 1}).longs(tiff_tag::ResolutionUnit, {3}).build(), pixels),
         false, 1},
        {"UnitMissing", with_strip(page(II).resolution({72, 1}, {72, 1}).build(), pixels), true, 1},
        {"NoResolution", with_strip(page(MM).build(), pixels), true, 1},
        {"SignedRational",
         with_strip(page(II).entry(tiff_tag::XResolution, tiff_type::SRational, 1, Bytes{72, 0, 0, 0, 1, 0, 0, 0})
                        .entry(tiff_tag::YResolution, tiff_type::SRational, 1, Bytes{72, 0, 0, 0, 1, 0, 0, 0})
                        .shorts(tiff_tag::ResolutionUnit, {2}).build(), pixels),
         true, 1},
        {"TwoXResolutions",
         with_strip(page(II).resolution({72, 1}, {72, 1}, 2).rationals(tiff_tag::XResolution, {{96, 1}}).build(), pixels),
         true, 1},
        {"RationalOverTheImageData", over_pixels, true, 1},
        {"RationalSharedByTwoPages", shared, false, 2},
        {"SecondOfThreePagesWithout",
         with_strip(page(MM).resolution({72, 1}, {72, 1}, 2).next_ifd().size(8, 4).next_ifd().size(8, 4)
                        .resolution({150, 1}, {150, 1}, 2).build(), pixels),
         true, 3},
        {"FirstAndSecondWithout", with_strip(page(II).next_ifd().size(8, 4).next_ifd().size(8, 4).resolution({72, 1}, {72, 1}, 2).build(), pixels),
         true, 3},
        {"WithXmp",
         with_strip(page(II).resolution({72, 1}, {72, 1}, 2).bytes(tiff_tag::Xmp, bytes_of(std::string(xmp_72))).build(), pixels),
         true, 1},
    };
}

class TiffLayout : public testing::TestWithParam<LayoutRow> {};

TEST_P(TiffLayout, DeclaresOnEveryPageAndMovesNothing) {
    const LayoutRow& row = GetParam();
    const auto result = retag_to_300dpi(row.source);
    // The error is fetched only if the assertion fails, so a good result does not throw here.
    ASSERT_TRUE(std::holds_alternative<Bytes>(result)) << static_cast<int>(std::get<StructureError>(result));
    const Bytes& out = std::get<Bytes>(result);
    // The count shows that no page was passed over: three chained pages must give three judged
    // fields even when the retag had to add some of them.
    EXPECT_EQ(expect_reads_300_whole(out, 8, 4).size(), row.fields);
    if (row.grows) {
        EXPECT_GT(out.size(), row.source.size());
    } else {
        EXPECT_EQ(out.size(), row.source.size());
    }
    // The image data where they were.
    const auto read = TiffData::open(out);
    // The chain is followed afresh in the output, so this finds the first page even if its
    // directory was replaced by a new one after the data.
    const auto ifd0 = std::get<std::vector<Ifd>>(read->chain()).front();
    const auto at = *read->unsigned_value(*ifd0.find(tiff_tag::StripOffsets));
    const auto size = *read->unsigned_value(*ifd0.find(tiff_tag::StripByteCounts));
    // The strip must lie within the length of the source. That rules out image data copied to the
    // grown end, and it keeps the comparison below inside both buffers.
    ASSERT_LE(at + size, row.source.size());
    // For the row whose strip covers the XResolution rational, this is the check that 300/1 was
    // not written over those 8 bytes.
    EXPECT_TRUE(std::equal(out.begin() + at, out.begin() + at + size, row.source.begin() + at));
    // What was written can take 300 where it stands: a second retag changes nothing.
    const auto again = retag_to_300dpi(out);
    ASSERT_TRUE(std::holds_alternative<Bytes>(again));
    // Equality of the whole file means the second pass neither adds another directory nor appends
    // another XMP packet.
    EXPECT_EQ(std::get<Bytes>(again), out);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TiffLayout, testing::ValuesIn(layout_rows()),
                         [](const testing::TestParamInfo<LayoutRow>& info) { return info.param.name; });

TEST(TiffLayout, AnXmpThatGrowsIsWrittenAfterTheDataAndItsEntryFollows) {
    const Bytes source = with_strip(page(MM).resolution({72, 1}, {72, 1}, 2).bytes(tiff_tag::Xmp, bytes_of(std::string(xmp_72)))
                                        .build(), pixels);
    // A refusal makes std::get throw, which ends the test as a failure.
    const Bytes out = std::get<Bytes>(retag_to_300dpi(source));
    const auto read = TiffData::open(out);
    const Ifd ifd0 = std::get<std::vector<Ifd>>(read->chain()).front();
    const IfdEntry* xmp = ifd0.find(tiff_tag::Xmp);
    ASSERT_NE(xmp, nullptr);
    // At or beyond the old length means the packet was appended, not squeezed into the space of
    // the shorter one.
    EXPECT_GE(xmp->value_position, source.size());
    // The packet is cut out by the entry's own position and size, so a stale size in the entry
    // would lose the end or take in foreign bytes.
    const std::string packet(out.begin() + static_cast<std::ptrdiff_t>(xmp->value_position),
                             out.begin() + static_cast<std::ptrdiff_t>(xmp->value_position + xmp->value_size));
    EXPECT_NE(packet.find("tiff:XResolution=\"300/1\""), std::string::npos) << packet;
    EXPECT_NE(packet.find("tiff:ResolutionUnit=\"2\""), std::string::npos) << packet;
    // The old packet is still there, unreferenced: nothing moved.
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + 8, out.begin()));
}

struct TiffRefusal {
    std::string name;
    Bytes source;
    StructureError error;
};

void PrintTo(const TiffRefusal& row, std::ostream* os) { *os << row.name; }

std::vector<TiffRefusal> tiff_refusals() {
    // with_strip puts the 16 pixel bytes at the very end, so cutting one byte off the file leaves
    // a strip of 15 where 16 are declared.
    const Bytes good = with_strip(page(II).resolution({72, 1}, {72, 1}, 2).build(), pixels);
    Bytes overlapping = page(II).resolution({72, 1}, {72, 1}, 2).next_ifd().size(8, 4).build();
    // The link to the next directory follows the 2-byte count and the entries: two for the size,
    // two for the strip and three for the resolution make 7, so it stands 2 + 84 = 86 bytes into
    // IFD0.
    set_u32(overlapping, TiffBuilder(II).ifd_offset(0) + 2 + 12 * 7, 10, II);  // IFD1 starts inside IFD0
    // The header takes the first 8 bytes of a TIFF, so a first directory at 4 would lie inside it.
    // The loop is a first page whose link leads back to itself.
    return {
        {"StripPastTheEnd", cut_to(good, good.size() - 1), StructureError::EndsEarly},
        {"Loop", page(MM).resolution({72, 1}, {72, 1}, 2).link(0, 0).build(), StructureError::Damaged},
        {"LinkPastTheEnd", page(MM).link_raw(0, 0x7FFFFFF0).build(), StructureError::Damaged},
        {"DirectoriesOverlap", overlapping, StructureError::Damaged},
        {"FirstDirectoryInTheHeader", page(II).first_ifd_raw(4).build(), StructureError::Damaged},
    };
}

class TiffRetagRefuses : public testing::TestWithParam<TiffRefusal> {};

// The reason matters as well as the refusal: a strip cut short is told apart from a broken chain
// of directories.
TEST_P(TiffRetagRefuses, WithItsReason) {
    const auto result = retag_to_300dpi(GetParam().source);
    ASSERT_TRUE(std::holds_alternative<StructureError>(result));
    EXPECT_EQ(std::get<StructureError>(result), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Files, TiffRetagRefuses, testing::ValuesIn(tiff_refusals()),
                         [](const testing::TestParamInfo<TiffRefusal>& info) { return info.param.name; });

}  // namespace
}  // namespace korvane::test
