// The lossless BMP retag: every header version and pixel layout keeps every byte but the
// two pels-per-metre fields, and headers that cannot say 300 or data cut short are refused.

#include <gtest/gtest.h>

#include <string>

#include "core/formats/byte_order.hpp"
#include "core/formats/file_pieces.hpp"
#include "core/retag/retag.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/noted_reads.hpp"
#include "tests/write/retag_expectations.hpp"

namespace korvane::test {
namespace {

// BMP stores its numbers low byte first, so the recipe and the checks read and write each header
// field in this one order.
constexpr auto le = ByteOrder::Little;

// A whole BMP: file header, an info header of `header` bytes (the fields past the first 40
// a pattern, so that a changed byte shows), a palette, the bit masks BI_BITFIELDS needs
// after a 40-byte header, every row of pixels, and `after` (a V5 header's profile).
struct BmpRecipe {
    // The declared header size also decides where the pixels start: with no masks and no palette
    // that is 14 + 40 = 54. The first 40 bytes of fields are written in full even when a smaller
    // size is declared.
    std::uint32_t header = 40;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::int32_t width = 5;
    std::int32_t height = 3;
    // 2835 pels per metre is about 72 per inch (72 / 0.0254 = 2834.6). The field is signed, as in
    // the header, so a row can declare -1.
    std::int32_t x_ppm = 2835;
    std::int32_t y_ppm = 2835;
    std::uint32_t colours = 0;             // palette entries
    std::optional<std::uint32_t> data{};   // compressed data's size; nullopt: rows as stored
    Bytes after{};

    Bytes build() const {
        // Separate masks follow only a 40-byte header: 12 bytes for compression 3, 16 for
        // compression 6. The longer headers hold their masks inside, so nothing is added for them.
        const bool masks = header == 40 && (compression == 3 || compression == 6);
        const std::uint32_t data_at = 14 + header + (masks ? (compression == 6 ? 16 : 12) : 0) + colours * 4;
        // A negative height means rows stored top down, so its magnitude is the row count.
        // Widening before the minus keeps even the lowest 32-bit value from overflowing.
        const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height);
        // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
        // = 4 words, so 16 bytes a row and 48 for three rows. The product is worked out even when
        // `data` is given, and in 64 bits it fits for the largest sizes used below.
        const std::uint32_t size =
            data.value_or(static_cast<std::uint32_t>((static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4 * rows));
        Bytes out = bytes_of("BM");
        put_u32(out, data_at + size + static_cast<std::uint32_t>(after.size()), le);
        put_u32(out, 0, le);
        put_u32(out, data_at, le);
        put_u32(out, header, le);
        put_u32(out, static_cast<std::uint32_t>(width), le);
        put_u32(out, static_cast<std::uint32_t>(height), le);
        put_u16(out, 1, le);
        put_u16(out, bits, le);
        put_u32(out, compression, le);
        // Rows as stored leave the image size at 0, so a reader has to work out their length from
        // width, bits and height. Compressed data declare theirs here.
        put_u32(out, data ? *data : 0, le);
        put_u32(out, static_cast<std::uint32_t>(x_ppm), le);
        put_u32(out, static_cast<std::uint32_t>(y_ppm), le);
        put_u32(out, colours, le);
        put_u32(out, 0, le);
        while (out.size() < data_at) out.push_back(static_cast<std::uint8_t>(0xA0 + out.size() % 31));
        // Because 7 is odd, the low byte runs through all 256 values before it repeats, so a run
        // of pixels shifted by a few bytes does not compare equal.
        for (std::uint32_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(i * 7 + 1));
        append(out, after);
        return out;
    }
};

struct BmpRow {
    std::string name;
    BmpRecipe recipe;
};

// GoogleTest finds this by argument lookup and prints the name, where it would otherwise dump the
// raw bytes of the struct.
void PrintTo(const BmpRow& row, std::ostream* os) { *os << row.name; }

// The names become parts of test names, so they must be unique and hold only letters, digits and
// underscores. A width of 33 at one bit makes the row spill into a second word: (33 + 31) / 32 = 2
// words, 8 bytes.
std::vector<BmpRow> bmp_rows() {
    return {
        {"Info24Bit72Dpi", {}},
        {"TopDown", {.height = -3}},
        {"NoResolutionDeclared", {.x_ppm = 0, .y_ppm = 0}},
        {"NegativeResolution", {.x_ppm = -1, .y_ppm = 11811}},
        {"OneBitPalette", {.bits = 1, .width = 33, .colours = 2}},
        {"FourBitPalette", {.bits = 4, .colours = 16}},
        {"EightBitPalette", {.bits = 8, .width = 7, .colours = 256}},
        {"Rle8", {.bits = 8, .compression = 1, .colours = 256, .data = 10}},
        {"Rle4", {.bits = 4, .compression = 2, .colours = 16, .data = 6}},
        {"Bitfields565After40ByteHeader", {.bits = 16, .compression = 3}},
        {"AlphaBitfields", {.bits = 32, .compression = 6}},
        {"V3Header56", {.header = 56, .bits = 16, .compression = 3}},
        {"Os2Version2Header64", {.header = 64, .bits = 8, .colours = 4}},
        {"V4Header", {.header = 108, .bits = 16, .compression = 3, .x_ppm = 3780, .y_ppm = 2835}},
        {"V5HeaderWithProfileAfterThePixels", {.header = 124, .bits = 32, .after = Bytes(300, 0x42)}},
        {"EmbeddedPng", {.header = 124, .compression = 5, .data = 40}},
        {"AlreadyAt300", {.x_ppm = 11811, .y_ppm = 11811}},
    };
}

// The two tests on this fixture share the rows, so a layout added to the list is checked both in
// memory and through the file reader.
class BmpRetag : public testing::TestWithParam<BmpRow> {};

TEST_P(BmpRetag, ChangesOnlyThePelsPerMetre) {
    const BmpRecipe& recipe = GetParam().recipe;
    const Bytes source = recipe.build();
    const auto result = retag_to_300dpi(source);
    // The streamed message is evaluated only when the assertion fails, so std::get for the error
    // does not throw on a good result.
    ASSERT_TRUE(std::holds_alternative<Bytes>(result)) << static_cast<int>(std::get<StructureError>(result));
    const Bytes& out = std::get<Bytes>(result);
    // Equal sizes come first, because the loop indexes both buffers by the length of `out`.
    ASSERT_EQ(out.size(), source.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The x field stands at 14 + 24 = 38 and the y field at 42, four bytes each, so bytes 38
        // to 45 are the ones allowed to differ.
        if (i < 38 || i >= 46) {
            ASSERT_EQ(out[i], source[i]) << "byte " << i;
        }
    }
    // 300 per inch is 300 / 0.0254 = 11811.02 pels per metre, and the field holds whole numbers.
    EXPECT_EQ(get_u32(out, 38, le), 11811u);
    EXPECT_EQ(get_u32(out, 42, le), 11811u);
    // A top-down image has a negative height in its header but is expected to read as its positive
    // size.
    EXPECT_EQ(expect_reads_300_whole(out, static_cast<std::uint32_t>(recipe.width),
                                     static_cast<std::uint32_t>(std::abs(recipe.height))),
              std::vector<FieldKind>{FieldKind::BmpInfo});
}

// The retag of a BMP read where its headers lie: the very file the retag of the bytes in
// memory makes, from the first 54 bytes alone.
RetagResult retagged_from_the_file(const Bytes& source, NotedReads& file) {
    const auto retagged = retag_file_to_300dpi_in_pieces(FilePieces(file));
    // A refusal is handed back as it is, so the caller can compare it with the refusal from
    // memory; the bound on reads below is checked for files that were retagged.
    if (const auto* error = std::get_if<StructureError>(&retagged)) return *error;
    Bytes joined;
    // The parts are the new file in order: a part is either bytes made by the retag or a range to
    // copy from the source, so joining them gives the whole result.
    for (const FilePart& part : std::get<RetaggedFile>(retagged).parts()) {
        if (!part.from_source) {
            joined.insert(joined.end(), part.made.begin(), part.made.end());
        } else if (part.offset + part.length <= source.size()) {
            joined.insert(joined.end(), source.begin() + static_cast<std::ptrdiff_t>(part.offset),
                          source.begin() + static_cast<std::ptrdiff_t>(part.offset + part.length));
        } else {
            ADD_FAILURE() << "a part past the end";
        }
    }
    // 54 is the 14-byte file header plus the first 40 bytes of the info header. A read that
    // reaches into the masks, palette or pixels of a default layout fails here.
    for (const auto& [from, to] : file.reads) EXPECT_LE(to, 54u) << "read [" << from << ", " << to << ")";
    return joined;
}

TEST_P(BmpRetag, FromTheFileReadsOnlyItsHeadersAndMakesTheSameFile) {
    const Bytes source = GetParam().recipe.build();
    NotedReads file(source);
    // Both sides are the same variant type, so this compares the kind of outcome as well as the
    // bytes.
    EXPECT_EQ(retagged_from_the_file(source, file), retag_to_300dpi(source));
}

INSTANTIATE_TEST_SUITE_P(Layouts, BmpRetag, testing::ValuesIn(bmp_rows()),
                         [](const testing::TestParamInfo<BmpRow>& info) { return info.param.name; });

struct BmpRefusal {
    std::string name;
    Bytes source;
    StructureError error;
};

void PrintTo(const BmpRefusal& row, std::ostream* os) { *os << row.name; }

std::vector<BmpRefusal> bmp_refusals() {
    // The default recipe makes 54 + 48 = 102 bytes, the length the cuts and the offsets past the
    // end below are measured against.
    const Bytes whole = BmpRecipe{}.build();
    // Two palette entries put the data at 54 + 8 = 62, and with 10 compressed bytes the file has
    // 72. Cutting one byte leaves less than the declared size.
    const Bytes rle = BmpRecipe{.bits = 8, .compression = 1, .colours = 2, .data = 10}.build();
    Bytes header_past_end = whole;
    // Offset 14 holds the info header's size, and 4000 reaches far beyond the 102 bytes of the
    // file.
    set_u32(header_past_end, 14, 4000, le);
    Bytes data_past_end = whole;
    // Offset 10 holds the start of the pixels; 103 lies one past the end of the 102-byte file.
    set_u32(data_past_end, 10, static_cast<std::uint32_t>(whole.size() + 1), le);
    return {
        {"CoreHeader", bmp_core_file(5, 3), StructureError::NoResolutionField},
        {"Os2ShortHeader", BmpRecipe{.header = 16}.build(), StructureError::NoResolutionField},
        {"CutInTheLastRow", cut_to(whole, whole.size() - 1), StructureError::EndsEarly},
        {"CutInTheHeader", cut_to(whole, 40), StructureError::Damaged},
        {"JustTheSignature", bytes_of("BM"), StructureError::Damaged},
        {"HeaderPastTheEnd", header_past_end, StructureError::Damaged},
        {"PixelDataPastTheEnd", data_past_end, StructureError::EndsEarly},
        {"CompressedDataCut", cut_to(rle, rle.size() - 1), StructureError::EndsEarly},
        {"TallestRowsCountedWithoutOverflow",
         BmpRecipe{.bits = 32, .width = 0x7FFFFFFF, .height = -0x7FFFFFFF, .data = 0}.build(), StructureError::EndsEarly},
    };
}

class BmpRetagRefuses : public testing::TestWithParam<BmpRefusal> {};

TEST_P(BmpRetagRefuses, WithItsReason) {
    const auto result = retag_to_300dpi(GetParam().source);
    // This has to be fatal: std::get on the wrong alternative throws instead of reporting the
    // mismatch.
    ASSERT_TRUE(std::holds_alternative<StructureError>(result));
    EXPECT_EQ(std::get<StructureError>(result), GetParam().error);
    NotedReads file(GetParam().source);
    // The file reader must refuse for the same reason as the retag in memory, not merely refuse.
    EXPECT_EQ(retagged_from_the_file(GetParam().source, file), result) << "from the file";
}

INSTANTIATE_TEST_SUITE_P(Files, BmpRetagRefuses, testing::ValuesIn(bmp_refusals()),
                         [](const testing::TestParamInfo<BmpRefusal>& info) { return info.param.name; });

}  // namespace
}  // namespace korvane::test
