// The fixture builders write what the formats' own documents say, byte for byte.
#include <gtest/gtest.h>

#include "core/formats/byte_order.hpp"
#include "core/io/crc32.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane::test {
namespace {

TEST(FixtureBuilders, PngChunksCarryTheirCrc) {
    const Bytes png = PngBuilder().iend().build();
    // IEND has no data, so its length is 0 and its CRC covers just the four type letters; the
    // length field is not part of a chunk's CRC.
    const Bytes expected{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_EQ(png, expected);
    EXPECT_EQ(crc32(bytes_of("123456789")), 0xCBF43926u);  // the CRC-32 check value
}

TEST(FixtureBuilders, JpegSegmentsHaveTheirLengths) {
    const Bytes jpeg = JpegBuilder().jfif(1, 300, 72).build();
    // The length 16 counts its own two bytes but not the marker: 2 + 5 + 2 + 1 + 2 + 2 + 2. The
    // density is big-endian, 300 being 0x01 0x2C.
    const Bytes expected{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 2, 1, 0x01, 0x2C, 0, 72, 0, 0};
    EXPECT_EQ(jpeg, expected);
}

TEST(FixtureBuilders, TiffHeaderInBothOrders) {
    const Bytes ii = TiffBuilder(ByteOrder::Little).shorts(296, {2}).build();
    // A SHORT fills the front of the four-byte value field in both orders, so Big below has 0, 2,
    // 0, 0 and not 0, 0, 0, 2.
    const Bytes ii_expected{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x28, 0x01, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ii, ii_expected);
    const Bytes mm = TiffBuilder(ByteOrder::Big).shorts(296, {2}).build();
    const Bytes mm_expected{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x28, 0, 3, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(mm, mm_expected);
}

TEST(FixtureBuilders, TiffOutOfLineValuesFollowTheirIfd) {
    const TiffBuilder builder = TiffBuilder(ByteOrder::Little).rationals(282, {{300, 1}}).next_ifd().longs(256, {5});
    const Bytes data = builder.build();
    EXPECT_EQ(builder.ifd_offset(0), 8u);
    // An IFD with one entry takes 2 + 12 + 4 = 18 bytes, so the rational lies at 26 and the second
    // IFD at 34.
    EXPECT_EQ(builder.ifd_offset(1), 8u + 18u + 8u);
    EXPECT_EQ(get_u32(data, 8 + 2 + 8, ByteOrder::Little), 8u + 18u);  // the rational's offset
    // The link to the next IFD follows the last entry, at 8 + 2 + 12 = 22.
    EXPECT_EQ(get_u32(data, 8 + 2 + 12, ByteOrder::Little), builder.ifd_offset(1));
    EXPECT_EQ(data.size(), builder.ifd_offset(1) + 18u);
}

TEST(FixtureBuilders, WebpRiffSizeCoversTheChunks) {
    const Bytes webp = WebpBuilder().vp8l(3, 2).build();
    // The RIFF size leaves out the first 8 bytes, its own field among them.
    EXPECT_EQ(get_u32(webp, 4, ByteOrder::Little), webp.size() - 8);
    EXPECT_EQ(webp[20], 0x2F);
    // Both sizes are stored less one in 14 bits each: 3 x 2 becomes 2 and 1 << 14.
    EXPECT_EQ(get_u32(webp, 21, ByteOrder::Little), 2u | (1u << 14));
}

TEST(FixtureBuilders, BmpFieldsAtTheirOffsets) {
    const Bytes bmp = bmp_file(600, -400, 11811, 2835);
    EXPECT_EQ(get_i32(bmp, 18, ByteOrder::Little), 600);
    // A negative height marks rows stored from the top down, so the sign must survive.
    EXPECT_EQ(get_i32(bmp, 22, ByteOrder::Little), -400);
    EXPECT_EQ(get_i32(bmp, 38, ByteOrder::Little), 11811);
    EXPECT_EQ(get_i32(bmp, 42, ByteOrder::Little), 2835);
    EXPECT_EQ(get_u32(bmp, 2, ByteOrder::Little), bmp.size());
}

TEST(FixtureBuilders, TempDirWritesAndCleansUp) {
    // Declared outside the block so that the path outlives the TempDir, whose destructor removes
    // the directory and the file in it.
    std::filesystem::path kept;
    {
        TempDir dir;
        kept = dir.path();
        const auto file = dir.write("a.gif", gif_file(4, 3));
        EXPECT_EQ(std::filesystem::file_size(file), gif_file(4, 3).size());
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace korvane::test
