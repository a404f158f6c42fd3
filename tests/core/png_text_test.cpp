// PNG text chunks and the raw profiles in them: parsing each chunk type, inflating with a
// limit, and the hexadecimal form ImageMagick, GIMP and ExifTool write.
#include "core/formats/png_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/formats/byte_order.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane {
namespace {

using namespace test;
using Text = PngBuilder::Text;

// The type and data of the one chunk after IHDR in `png`.
struct Chunk {
    std::string type;
    Bytes data;
};

// Finds the chunk by fixed offsets instead of walking: 8 bytes of signature, then IHDR's 12 bytes
// of length, type and CRC around its 13 of data, so the second chunk starts at 33. The length is
// dereferenced unchecked, so `png` must hold a complete second chunk.
Chunk second_chunk(const Bytes& png) {
    const std::size_t at = 8 + 12 + 13;
    const std::uint32_t length = *get_u32(png, at, ByteOrder::Big);
    return {std::string(png.begin() + at + 4, png.begin() + at + 8),
            Bytes(png.begin() + at + 8, png.begin() + at + 8 + length)};
}

// Has PngBuilder write the chunk and takes it back out of the file, so the parser gets bare chunk
// data without length, type or CRC.
Chunk text_chunk(Text kind, std::string_view keyword, std::string_view text) {
    return second_chunk(PngBuilder().ihdr(1, 1).text(kind, keyword, text).build());
}

// Parses and inflates in one step and folds each failure into a marker string, so that one
// EXPECT_EQ tells a wrong value, refused data, an exceeded limit and a broken stream apart.
std::string value_of(const Chunk& c, std::size_t limit = max_inflated_text) {
    const auto parsed = parse_png_text(c.type, c.data);
    if (!parsed) return "<not text>";
    const auto value = png_text_value(*parsed, c.data, limit);
    if (const auto* error = std::get_if<InflateError>(&value))
        return *error == InflateError::TooLarge ? "<too large>" : "<damaged>";
    return std::get<std::string>(value);
}

TEST(PngText, ReadsEachChunkTypeAndKeepsItsFormWhenRewritten) {
    for (const Text kind : {Text::tEXt, Text::zTXt, Text::iTXt, Text::iTXt_compressed}) {
        const Chunk c = text_chunk(kind, "Comment", "Ein Bild\n");
        const auto parsed = parse_png_text(c.type, c.data);
        ASSERT_TRUE(parsed) << c.type;
        EXPECT_EQ(parsed->keyword, "Comment");
        EXPECT_EQ(parsed->compressed, kind == Text::zTXt || kind == Text::iTXt_compressed) << c.type;
        EXPECT_EQ(value_of(c), "Ein Bild\n") << c.type;

        // The new value is written from the parsed form and the old data, then parsed afresh: a
        // compressed chunk has to come back compressed, a plain one plain.
        const Chunk rewritten{c.type, png_text_with_value(*parsed, c.data, "Neu")};
        EXPECT_EQ(value_of(rewritten), "Neu") << c.type;
        EXPECT_EQ(parse_png_text(rewritten.type, rewritten.data)->compressed, parsed->compressed) << c.type;
    }
}

TEST(PngText, KeepsTheLanguageAndTranslatedKeywordOfAnITXt) {
    // The length is given because a literal's view would otherwise end at the first NUL. After
    // "Title" come its NUL, the compression flag 0 and the method 0, then "de" and "Titel", each
    // ended by a NUL: 17 bytes before the 5 of "Hallo". The rewritten data keep those 17 and add
    // the 3 of "Tag", hence 20.
    Bytes data = bytes_of(std::string_view("Title\0\0\0de\0Titel\0Hallo", 22));
    const auto parsed = parse_png_text("iTXt", data);
    ASSERT_TRUE(parsed);
    const Bytes rewritten = png_text_with_value(*parsed, data, "Tag");
    EXPECT_EQ(rewritten, bytes_of(std::string_view("Title\0\0\0de\0Titel\0Tag", 20)));
}

TEST(PngText, DataNoReaderTakesAsTextIsNoText) {
    // In the last case "de" ends the language, but no NUL follows the x, so the translated keyword
    // never ends.
    const struct {
        const char* name;
        const char* type;
        Bytes data;
    } cases[] = {
        {"other_chunk_type", "iCCP", bytes_of(std::string_view("icc\0\0x", 6))},
        {"no_nul_after_keyword", "tEXt", bytes_of("Comment")},
        {"empty_keyword", "tEXt", bytes_of(std::string_view("\0text", 5))},
        {"keyword_of_80_bytes", "tEXt", concat(Bytes(80, 'k'), Bytes{0, 'x'})},
        {"ztxt_without_method", "zTXt", bytes_of(std::string_view("Comment\0", 8))},
        {"ztxt_method_1", "zTXt", bytes_of(std::string_view("Comment\0\1x", 10))},
        {"itxt_flag_2", "iTXt", bytes_of(std::string_view("Comment\0\2\0\0\0x", 13))},
        {"itxt_compressed_method_1", "iTXt", bytes_of(std::string_view("Comment\0\1\1\0\0x", 13))},
        {"itxt_without_translated_keyword", "iTXt", bytes_of(std::string_view("Comment\0\0\0de\0x", 14))},
    };
    for (const auto& c : cases) EXPECT_FALSE(parse_png_text(c.type, c.data)) << c.name;
    // A keyword of 79 bytes is the longest there is.
    EXPECT_TRUE(parse_png_text("tEXt", concat(Bytes(79, 'k'), Bytes{0, 'x'})));
}

TEST(PngText, InflatesUpToTheLimitAndRefusesBeyondIt) {
    const std::string text(100000, 'a');
    for (const Text kind : {Text::zTXt, Text::iTXt_compressed}) {
        const Chunk c = text_chunk(kind, "Raw profile type exif", text);
        // The limit is inclusive: 100000 bytes pass a limit of 100000 and fail one of 99999.
        EXPECT_EQ(value_of(c, text.size()), text);
        EXPECT_EQ(value_of(c, text.size() - 1), "<too large>");
    }
    // A stream that inflates far past the limit is stopped there, however small it is.
    const std::string bomb(std::size_t{64} << 20, '0');
    const Chunk c = text_chunk(Text::zTXt, "Raw profile type exif", bomb);
    // Shows that the chunk itself is small, so the refusal below comes from the inflated size.
    EXPECT_LT(c.data.size(), std::size_t{1} << 20);
    EXPECT_EQ(value_of(c), "<too large>");
}

TEST(PngText, ABrokenStreamIsDamaged) {
    Chunk c = text_chunk(Text::zTXt, "Comment", "Ein Bild mit einem Kommentar");
    Chunk cut = c;
    // A zlib stream ends in a 4-byte Adler-32, so dropping 6 bytes also cuts into the compressed
    // data.
    cut.data.resize(cut.data.size() - 6);
    EXPECT_EQ(value_of(cut), "<damaged>");
    Chunk bad_checksum = c;
    // Only the checksum is changed here: the data still inflate in full, and the mismatch alone
    // must make the stream damaged.
    bad_checksum.data.back() ^= 1;
    EXPECT_EQ(value_of(bad_checksum), "<damaged>");
    Chunk not_zlib = c;
    not_zlib.data[9] = 0x00;  // the stream's first byte, after keyword and method
    EXPECT_EQ(value_of(not_zlib), "<damaged>");
}

// The prefix is matched with its case, and a type must follow it.
TEST(RawProfile, NamesTheTypeOfARawProfileKeyword) {
    EXPECT_EQ(raw_profile_type("Raw profile type exif"), "exif");
    EXPECT_EQ(raw_profile_type("Raw profile type APP1"), "APP1");
    EXPECT_FALSE(raw_profile_type("Raw profile type "));
    EXPECT_FALSE(raw_profile_type("raw profile type exif"));
    EXPECT_FALSE(raw_profile_type("XML:com.adobe.xmp"));
}

TEST(RawProfile, DecodesTheHexFormWritersUse) {
    // 16 bytes, the number the well-formed headers below give; 0xff needs letters as hex digits,
    // which tests both cases.
    const Bytes profile = bytes_of(std::string_view("Exif\0\0MM\0*\0\0\0\x08\xff\x10", 16));
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"imagemagick", raw_profile_text("exif", profile)},
        {"upper_case_and_spaces", "\nexif\n16\n45 78 69 66 00 00 4D 4D 00 2A 00 00\n\t00 08 FF 10"},
        {"count_differs_from_the_digits", "\nexif\n      99\n457869660000\n4d4d002a00000008ff10\n"},
        {"one_line_no_final_newline", "\nexif\n  16\n457869660000\r\n4d4d002a00000008ff10"},
    };
    // The digits decide how many bytes come out: a stated count of 99 still gives these 16.
    for (const auto& c : cases) {
        const auto decoded = decode_raw_profile(c.text);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(decoded->name, "exif") << c.name;
        EXPECT_EQ(decoded->bytes, profile) << c.name;
    }
}

TEST(RawProfile, TextNotInTheHexFormDecodesToNothing) {
    // The count may be wrong but must be a number alone on its line, and that line must be ended,
    // unlike the last line of digits.
    const char* cases[] = {
        "exif\n16\n4578",        // no newline first
        "\nexif",                // no count line
        "\nexif\n  x\n45\n",      // no count
        "\nexif\n 16 x\n4578\n", // something after the count
        "\nexif\n2\n45g8\n",     // not a hex digit
        "\nexif\n2\n457\n",      // odd number of digits
        "\nexif\n2",             // count without its line end
    };
    for (const char* text : cases) EXPECT_FALSE(decode_raw_profile(text)) << text;
}

TEST(RawProfile, EncodesAsImageMagickDoesAndReadsBack) {
    Bytes profile(100);
    // The cast wraps modulo 256 (i = 7 gives 259, stored as 3); as 37 is odd, all 100 bytes
    // differ, so a swapped or lost byte shows.
    for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<std::uint8_t>(i * 37);
    const std::string text = encode_raw_profile("APP1", profile);
    EXPECT_EQ(text, raw_profile_text("APP1", profile));
    // The count is right-aligned to 8 columns: 6 characters for the name's lines, 8 for the count
    // and a newline make 15.
    EXPECT_EQ(text.substr(0, 15), "\nAPP1\n     100\n");
    const auto decoded = decode_raw_profile(text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->name, "APP1");
    EXPECT_EQ(decoded->bytes, profile);
    // An empty profile still gets its name and count lines, with no line of digits after them.
    EXPECT_EQ(encode_raw_profile("exif", {}), "\nexif\n       0\n");
}

}  // namespace
}  // namespace korvane
