#include "check/core/formats/png_chunks.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fixtures.hpp"

namespace korvane {
namespace {

using test::Bytes;
using test::PngBuilder;

// The cursor's frames, as "type:length:whole" in file order.
std::vector<std::string> frames(const Bytes& png) {
    std::vector<std::string> seen;
    PngChunkCursor cursor(png);
    while (const auto chunk = cursor.next()) {
        seen.push_back(std::string(chunk->type_name()) + ":" + std::to_string(chunk->length) + ":" +
                       (chunk->whole ? "whole" : "cut"));
    }
    return seen;
}

TEST(PngChunkCursor, StepsPastTheImageDataToTheChunksAfterIt) {
    const Bytes png = PngBuilder().ihdr(4, 2).idat().chunk("eXIf", Bytes(7, 0)).iend().build();
    const auto seen = frames(png);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], "IHDR:13:whole");
    EXPECT_EQ(seen[1].substr(0, 5), "IDAT:");
    EXPECT_EQ(seen[2], "eXIf:7:whole");
    EXPECT_EQ(seen[3], "IEND:0:whole");
}

TEST(PngChunkCursor, StopsAfterAChunkThatRunsPastTheEnd) {
    // An IDAT claiming more data than the file holds: its frame is read, nothing after it.
    const Bytes png = PngBuilder().ihdr(4, 2).chunk_raw("IDAT", 1000, Bytes(10, 0), 0).iend().build();
    EXPECT_EQ(frames(png), (std::vector<std::string>{"IHDR:13:whole", "IDAT:1000:cut"}));
}

TEST(PngChunkCursor, ReadsNoFrameFromFewerThanEightBytes) {
    Bytes png = PngBuilder().ihdr(4, 2).build();
    png.insert(png.end(), {0, 0, 0, 0, 'I', 'D', 'A'});  // the next frame's type is cut off
    EXPECT_EQ(frames(png), (std::vector<std::string>{"IHDR:13:whole"}));
    png.push_back('T');  // now a frame, though no room for its CRC
    EXPECT_EQ(frames(png), (std::vector<std::string>{"IHDR:13:whole", "IDAT:0:cut"}));
}

TEST(PngChunk, AppendedChunkCarriesItsCrcAndWalksAsOne) {
    Bytes png = PngBuilder().ihdr(4, 2).build();
    append_png_chunk(png, "tEXt", Bytes{'a', 0, 'b'});
    const Bytes expected = PngBuilder().ihdr(4, 2).chunk("tEXt", Bytes{'a', 0, 'b'}).build();
    EXPECT_EQ(png, expected);
    PngChunkCursor cursor(png);
    cursor.next();
    const auto text = cursor.next();
    ASSERT_TRUE(text && text->whole);
    EXPECT_TRUE(png_crc_matches(png, *text));
    png.back() ^= 1;
    EXPECT_FALSE(png_crc_matches(png, *text));
}

}  // namespace
}  // namespace korvane
