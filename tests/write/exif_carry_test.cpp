// Finding a source's Exif in each format, and placing it into a newly encoded file.

#include <gtest/gtest.h>

#include "check/core/retag/exif_carry.hpp"
#include "check/core/formats/tiff_ifd.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_layout.hpp"

namespace korvane::test {
namespace {

// Built once for both sides of the comparisons: embedded in a source, and expected back byte for
// byte. Orientation 6 (tag 274) gives it something worth carrying.
Bytes exif_tiff() { return TiffBuilder(ByteOrder::Big).shorts(274, {6}).resolution({72, 1}, {72, 1}, 2).build(); }

// One row of the table. The name becomes part of the test's name, so it may hold only letters,
// digits and underscores.
struct Source {
    std::string name;
    Bytes bytes;
};

// GoogleTest finds this by argument lookup and prints the row's name instead of dumping its bytes.
void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

class FindExif : public testing::TestWithParam<Source> {};

TEST_P(FindExif, GivesTheTiffDataWithoutAnyPrefix) {
    const auto found = find_exif(GetParam().bytes);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, exif_tiff());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FindExif,
    testing::Values(Source{"JpegApp1", JpegBuilder().jfif(1, 72, 72).exif(exif_tiff()).sof(8, 8).sos().eoi().build()},
                    Source{"PngExif", PngBuilder().ihdr(8, 8).exif(exif_tiff()).idat().iend().build()},
                    Source{"PngExifWithPrefix", PngBuilder().ihdr(8, 8).exif(exif_tiff(), true).idat().iend().build()},
                    Source{"Webp", WebpBuilder().vp8x(8, 8).vp8(8, 8).exif(exif_tiff()).build()},
                    Source{"WebpWithPrefix", WebpBuilder().vp8x(8, 8).vp8(8, 8).exif(exif_tiff(), true).build()}),
    [](const testing::TestParamInfo<Source>& info) { return info.param.name; });

// A TIFF has no Exif block to copy, so one is made. The source's size and resolution must not come
// along: orientation is the one entry in the result.
TEST(FindExif, MakesExifFromATiffsOrientation) {
    const Bytes tiff = TiffBuilder(ByteOrder::Little).size(8, 8).shorts(274, {5}).resolution({72, 1}, {72, 1}, 2).build();
    const auto found = find_exif(tiff);
    ASSERT_TRUE(found.has_value());
    const auto data = TiffData::open(*found);
    ASSERT_TRUE(data);
    const Ifd ifd0 = std::get<Ifd>(data->ifd(data->first_ifd()));
    ASSERT_EQ(ifd0.entries.size(), 1U);
    EXPECT_EQ(data->unsigned_value(*ifd0.find(274)), 5U);
}

TEST(FindExif, NothingWhereThereIsNone) {
    EXPECT_FALSE(find_exif(JpegBuilder().jfif(1, 72, 72).sof(8, 8).sos().eoi().build()));
    EXPECT_FALSE(find_exif(PngBuilder().ihdr(8, 8).idat().iend().build()));
    EXPECT_FALSE(find_exif(TiffBuilder().size(8, 8).shorts(274, {1}).build())) << "upright needs no Exif";
    EXPECT_FALSE(find_exif(WebpBuilder().vp8(8, 8).build()));
    EXPECT_FALSE(find_exif(WebpBuilder().chunk_raw("EXIF", 4000, Bytes{1, 2}).build())) << "a chunk past the end";
    // The RIFF size ends the chunks before the EXIF, so no reader sees it: "WEBP" and the
    // 26 bytes of the VP8 chunk.
    const WebpBuilder exif_last = WebpBuilder().vp8(8, 8).exif(exif_tiff());
    // The control: the same chunks with the right RIFF size do give Exif, so the size alone
    // decides the next line.
    ASSERT_TRUE(find_exif(exif_last.build()));
    EXPECT_FALSE(find_exif(WebpBuilder(exif_last).riff_size(4 + 26).build())) << "an EXIF chunk after the RIFF's end";
    EXPECT_FALSE(find_exif(bytes_of("BM not really")));
}

TEST(WithExif, GoesRightAfterTheJfifOfAJpeg) {
    // Three header segments go in, JFIF, the 0xDB segment and the frame header, so four must come
    // out with Exif in second place.
    const Bytes encoded = JpegBuilder().jfif(1, 300, 300).segment(0xDB, Bytes(65, 0)).sof(8, 8).sos().eoi().build();
    // std::get throws if a RetagError came back, which fails the test without a separate check.
    const Bytes out = std::get<Bytes>(with_exif(encoded, exif_tiff()));
    const JpegParts parts = split_jpeg(out);
    ASSERT_EQ(parts.header.size(), 4U);
    EXPECT_EQ(parts.header[0].name, "APP0 JFIF");
    EXPECT_EQ(parts.header[1].name, "APP1 Exif");
    EXPECT_EQ(find_exif(out), exif_tiff());
    EXPECT_EQ(parts.from_sos, split_jpeg(encoded).from_sos);
}

TEST(WithExif, GoesRightAfterIhdrOfAPng) {
    // IHDR, pHYs, IDAT and IEND are four chunks; the fifth must stand at index 1, before pHYs and
    // IDAT.
    const Bytes encoded = PngBuilder().ihdr(8, 8).phys(11811, 11811, 1).idat().iend().build();
    const Bytes out = std::get<Bytes>(with_exif(encoded, exif_tiff()));
    const auto parts = split_png(out);
    ASSERT_EQ(parts.size(), 5U);
    EXPECT_EQ(parts[1].name, "eXIf");
    // Made by the builder rather than by the code under test, so the chunk's length and CRC are
    // checked independently. The first 8 bytes are the PNG signature and are skipped.
    const Bytes expected = PngBuilder().exif(exif_tiff()).build();  // signature, then the chunk
    EXPECT_EQ(parts[1].bytes, Bytes(expected.begin() + 8, expected.end())) << "length, type, data and CRC";
}

TEST(WithExif, RefusesExifTooLargeForAJpegSegment) {
    const Bytes encoded = JpegBuilder().jfif(1, 300, 300).sof(8, 8).sos().eoi().build();
    // A JPEG segment's 16-bit length counts itself and the 6-byte Exif identifier: 2 + 6 + 65530 =
    // 65538, over the limit of 65535. Without the identifier it would still fit, so the size was
    // chosen to catch a check that forgets it.
    const Bytes huge(65530, 0);
    const auto result = with_exif(encoded, huge);
    ASSERT_TRUE(std::holds_alternative<RetagError>(result));
    EXPECT_EQ(std::get<RetagError>(result), RetagError::MetadataTooLarge);
}

}  // namespace
}  // namespace korvane::test
