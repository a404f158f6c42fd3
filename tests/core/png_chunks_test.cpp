#include "core/formats/png_chunks.hpp"

#include <gtest/gtest.h>

#include <random>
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

// A file in pieces walks as the file they make, wherever the cuts fall: within a length,
// a type or the data, with empty pieces among them.
TEST(PngChunkCursor, WalksAFileInPiecesAsTheFileTheyMake) {
    const auto walk = [](PngChunkCursor cursor) {
        std::string seen;
        while (const auto chunk = cursor.next()) {
            seen += std::string(chunk->type_name()) + "@" + std::to_string(chunk->offset) + "+" +
                    std::to_string(chunk->length) + (chunk->whole ? " " : "(cut) ");
        }
        return seen + "next at " + std::to_string(cursor.position());
    };
    const Bytes whole = PngBuilder().ihdr(4, 2).idat().chunk("eXIf", Bytes(7, 0)).iend().build();
    const Bytes files[] = {
        whole,
        Bytes(whole.begin(), whole.end() - 5),                                      // IEND cut short
        PngBuilder().ihdr(4, 2).chunk_raw("IDAT", 1000, Bytes(10, 0), 0).iend().build(),  // runs past the end
        PngBuilder().ihdr(4, 2).chunk_raw("IDAT", 0xFFFFFFF0, {}, 0).build(),       // a length near 2^32
    };
    for (const Bytes& file : files) {
        const std::string expected = walk(PngChunkCursor(file));
        for (std::size_t step = 1; step <= file.size(); ++step) {
            for (const bool with_empty : {false, true}) {
                const auto pieces = test::pieces_of(file, step, with_empty);
                EXPECT_EQ(walk(PngChunkCursor(FilePieces(pieces))), expected) << "pieces of " << step;
            }
        }
    }
}

// A large file's image data in libpng's 8 KiB IDATs, 40 MiB in all, so that the walk
// checks their CRCs on several threads: a damaged byte anywhere in a critical chunk makes
// the file damaged, wherever it falls among the threads' runs.
TEST(PngWalk, EveryCriticalCrcOfLargeImageDataIsChecked) {
    constexpr std::size_t idats = 5000, idat_size = 8192;
    PngBuilder builder;
    builder.ihdr(4096, 2560).chunk("tEXt", Bytes{'a', 0, 'b'});
    std::mt19937 random(3);
    Bytes data(idat_size);
    std::vector<std::size_t> idat_at;  // where each IDAT's data start: after the signature, IHDR and tEXt
    for (std::size_t i = 0; i < idats; ++i) {
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        idat_at.push_back(8 + 25 + 15 + i * (12 + idat_size) + 8);
        builder.chunk("IDAT", data);
    }
    const Bytes png = builder.iend().build();
    const auto walked = walk_png_chunks(png);
    ASSERT_TRUE(std::holds_alternative<std::vector<PngChunk>>(walked));
    const auto& chunks = std::get<std::vector<PngChunk>>(walked);
    ASSERT_EQ(chunks.size(), idats + 3);
    EXPECT_EQ(chunks[2 + idats / 2].offset + 8, idat_at[idats / 2]);

    const std::size_t text_at = 8 + 25 + 8;
    struct Case {
        const char* where;
        std::size_t at;
        std::optional<std::size_t> cut_to;  // the file ends there
        StructureError expected;
    };
    const Case cases[] = {
        {"IHDR's CRC", 8 + 8 + 13, {}, StructureError::Damaged},
        {"the first IDAT", idat_at.front(), {}, StructureError::Damaged},
        {"an IDAT in the middle", idat_at[idats / 2] + 100, {}, StructureError::Damaged},
        {"one in the last thread's run", idat_at[idats - 2] + idat_size - 1, {}, StructureError::Damaged},
        {"the last IDAT's CRC", idat_at.back() + idat_size, {}, StructureError::Damaged},
        {"IEND's CRC", png.size() - 1, {}, StructureError::Damaged},
        {"an IDAT before the file ends early", idat_at[10], idat_at[idats - 1], StructureError::Damaged},
        {"nothing, the file ending early", png.size(), idat_at[idats - 1], StructureError::EndsEarly},
    };
    for (const Case& c : cases) {
        Bytes damaged = png;
        if (c.at < damaged.size()) damaged[c.at] ^= 0x10;
        if (c.cut_to) damaged.resize(*c.cut_to);
        const auto result = walk_png_chunks(damaged);
        ASSERT_TRUE(std::holds_alternative<StructureError>(result)) << c.where;
        EXPECT_EQ(std::get<StructureError>(result), c.expected) << c.where;
    }
    // An ancillary chunk whose CRC fails is the reader's to drop, not damage.
    Bytes text_damaged = png;
    text_damaged[text_at] ^= 0x10;
    EXPECT_TRUE(std::holds_alternative<std::vector<PngChunk>>(walk_png_chunks(text_damaged)));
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
