// Image data that do not decode behind sound headers: the check finds them in JPEG and
// PNG alike, passes what decoders show whole, and a conversion on every path refuses such
// a source with the target left as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include <zlib.h>

#include "core/codecs/image_data_check.hpp"
#include "core/conversion/conversion.hpp"
#include "core/formats/byte_order.hpp"
#include "core/formats/png_chunks.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/codecs/reference_codecs.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane::test {
namespace {

using V = ImageDataVerdict;

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- JPEG ---------------------------------------------------------------------------

Bytes jpeg(bool progressive = false, int restart_rows = 0, Channels channels = Channels::Rgb) {
    return libjpeg_file(pattern(96, 64, {channels, 8}), 90, true, progressive, std::nullopt, restart_rows);
}

// Where a JPEG's entropy-coded data start: after the first SOS header.
std::size_t scan_start(const Bytes& file) { return file.size() - jpeg_scan_data(file).size(); }

// A run of stuffed 0xFF bytes is a run of one bits, which no Huffman table codes (the
// all-ones code is reserved): a bad code wherever it lands.
Bytes with_ones_in_the_scan(Bytes file) {
    const std::size_t at = scan_start(file) + jpeg_scan_data(file).size() / 2;
    for (std::size_t i = 0; i < 8; i += 2) file[at + i] = 0xFF, file[at + i + 1] = 0x00;
    return file;
}

// The scan's second half gone, EOI kept: the file ends as a whole one does.
Bytes with_the_scan_cut(Bytes file) {
    const std::size_t start = scan_start(file), length = file.size() - start - 2;
    file.erase(file.begin() + static_cast<std::ptrdiff_t>(start + length / 2), file.end() - 2);
    return file;
}

// The first restart marker taken out: the next one comes out of turn.
Bytes without_a_restart_marker(Bytes file) {
    for (std::size_t i = scan_start(file); i + 1 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] >= 0xD0 && file[i + 1] <= 0xD7) {
            file.erase(file.begin() + static_cast<std::ptrdiff_t>(i), file.begin() + static_cast<std::ptrdiff_t>(i + 2));
            return file;
        }
    }
    return file;
}

// Bytes after the last block, before EOI, that hold no marker.
Bytes with_bytes_before_eoi(Bytes file) {
    file.insert(file.end() - 2, {0x12, 0x34, 0x56});
    return file;
}

// The frame's sample precision set to 12: a JPEG the 8-bit libjpeg does not decode.
Bytes with_precision_12(Bytes file) {
    for (std::size_t i = 2; i + 4 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xC0) {
            file[i + 4] = 12;
            break;
        }
    }
    return file;
}

// ---- PNG ----------------------------------------------------------------------------

PngRecipe rgb_recipe(bool interlaced = false) {
    const Picture p = pattern(61, 40, {Channels::Rgb, 8});
    return {p.width, p.height, 2, 8, interlaced, p.pixels, {}, std::nullopt, std::nullopt};
}

// A PNG of the recipe's IHDR whose image data are `stream` in IDATs of `idat` bytes.
Bytes png_with_stream(const PngRecipe& recipe, const Bytes& stream, std::size_t idat = 100) {
    PngBuilder b;
    b.ihdr(recipe.width, recipe.height, static_cast<std::uint8_t>(recipe.depth),
           static_cast<std::uint8_t>(recipe.colour_type));
    for (std::size_t at = 0; at < stream.size(); at += idat) {
        b.chunk("IDAT", Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                              stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + idat))));
    }
    return b.iend().build();
}

// The filtered rows of an RGB recipe, filter type `filter` on each (0: none).
Bytes filtered_rows(const PngRecipe& recipe, std::uint8_t filter = 0) {
    Bytes rows;
    const std::size_t row = std::size_t{recipe.width} * 3;
    for (std::uint32_t y = 0; y < recipe.height; ++y) {
        rows.push_back(filter);
        rows.insert(rows.end(), recipe.samples.begin() + static_cast<std::ptrdiff_t>(y * row),
                    recipe.samples.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
    }
    return rows;
}

Bytes zlib_of(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
    out.resize(size);
    return out;
}

// Go's image/png/testdata/invalid-zlib.png in kind: every row inflates, the chunks' CRCs
// hold, and only the zlib stream's Adler-32 (the last IDAT's last bytes) is wrong.
Bytes png_with_wrong_adler(bool interlaced = false) {
    Bytes file = libpng_file(rgb_recipe(interlaced));
    std::optional<PngChunk> last;
    PngChunkCursor cursor(file);
    while (const auto c = cursor.next()) {
        if (c->is("IDAT")) last = c;
    }
    file[last->data_offset() + last->length - 1] ^= 0x01;
    const Bytes data(file.begin() + static_cast<std::ptrdiff_t>(last->data_offset()),
                     file.begin() + static_cast<std::ptrdiff_t>(last->data_offset() + last->length));
    Bytes crc;
    put_u32(crc, png_chunk_crc("IDAT", data), ByteOrder::Big);
    std::copy(crc.begin(), crc.end(), file.begin() + static_cast<std::ptrdiff_t>(last->data_offset() + last->length));
    return file;
}

struct VerdictRow {
    const char* name;
    std::function<Bytes()> file;
    V verdict;
};

std::vector<VerdictRow> verdict_rows() {
    const auto recipe = rgb_recipe();
    const Bytes rows = filtered_rows(recipe);
    return {
        {"BaselineJpeg", [] { return jpeg(); }, V::Decodes},
        {"ProgressiveJpeg", [] { return jpeg(true); }, V::Decodes},
        {"JpegWithRestartMarkers", [] { return jpeg(false, 1); }, V::Decodes},
        {"GreyJpeg", [] { return jpeg(false, 0, Channels::Grey); }, V::Decodes},
        {"CmykJpeg", [] { return jpeg(false, 0, Channels::Cmyk); }, V::Decodes},
        {"JpegWithBytesBeforeEoi", [] { return with_bytes_before_eoi(jpeg()); }, V::Decodes},
        {"JpegWithABadHuffmanCode", [] { return with_ones_in_the_scan(jpeg()); }, V::Damaged},
        {"ProgressiveJpegWithABadCode", [] { return with_ones_in_the_scan(jpeg(true)); }, V::Damaged},
        {"JpegWhoseScanStopsShortOfEoi", [] { return with_the_scan_cut(jpeg()); }, V::Damaged},
        {"ProgressiveJpegCutInItsScans", [] { return with_the_scan_cut(jpeg(true)); }, V::Damaged},
        {"JpegMissingARestartMarker", [] { return without_a_restart_marker(jpeg(false, 1)); }, V::Damaged},
        {"JpegWithoutTables", [] { return JpegBuilder().jfif(1, 72, 72).sof(16, 16).sos().eoi().build(); }, V::Damaged},
        {"TwelveBitJpeg", [] { return with_precision_12(jpeg()); }, V::NotJudged},
        {"Png", [recipe] { return libpng_file(recipe); }, V::Decodes},
        {"InterlacedPng", [] { return libpng_file(rgb_recipe(true)); }, V::Decodes},
        {"PalettePngOfTwoBits",
         [] {
             return libpng_file({9, 5, 3, 2, false, Bytes(15, 0x1B), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255},
                                 std::nullopt, std::nullopt});
         },
         V::Decodes},
        {"SixteenBitGreyPng",
         [] { return libpng_file({7, 3, 0, 16, true, Bytes(42, 0xA5), {}, std::nullopt, std::nullopt}); }, V::Decodes},
        {"PngStreamInOneByteIdats", [recipe, rows] { return png_with_stream(recipe, zlib_of(rows), 1); }, V::Decodes},
        {"PngWithDataAfterTheLastRow",
         [recipe, rows] {
             Bytes more = rows;
             more.insert(more.end(), 500, 0);
             return png_with_stream(recipe, zlib_of(more));
         },
         V::Decodes},
        {"PngWithAWrongAdler32", [] { return png_with_wrong_adler(); }, V::Damaged},
        {"InterlacedPngWithAWrongAdler32", [] { return png_with_wrong_adler(true); }, V::Damaged},
        {"PngStreamEndingBeforeTheLastRow",
         [recipe, rows] { return png_with_stream(recipe, zlib_of(Bytes(rows.begin(), rows.end() - 10))); }, V::Damaged},
        {"PngStreamCutOffByIend",
         [recipe, rows] {
             const Bytes stream = zlib_of(rows);
             return png_with_stream(recipe, Bytes(stream.begin(), stream.end() - 30));
         },
         V::Damaged},
        {"PngRowWithFilterTypeFive", [recipe] { return png_with_stream(recipe, zlib_of(filtered_rows(recipe, 5))); },
         V::Damaged},
        {"PngWhoseStreamIsNoZlib", [recipe] { return png_with_stream(recipe, bytes_of("kein zlib-Strom")); }, V::Damaged},
        {"PngWithoutImageData", [] { return PngBuilder().ihdr(4, 4).iend().build(); }, V::Damaged},
        {"Tiff", [] { return TiffBuilder().size(4, 4).build(); }, V::NotJudged},
    };
}

void PrintTo(const VerdictRow& row, std::ostream* os) { *os << row.name; }

class ImageDataCheck : public testing::TestWithParam<VerdictRow> {};

TEST_P(ImageDataCheck, GivesTheVerdictADecoderWould) {
    EXPECT_EQ(check_image_data(GetParam().file()), GetParam().verdict);
}

INSTANTIATE_TEST_SUITE_P(Files, ImageDataCheck, testing::ValuesIn(verdict_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageDataCheck, StopsWhenAskedAndThenJudgesNothing) {
    const std::atomic<bool> stop{true};
    EXPECT_EQ(check_image_data(jpeg(), &stop), V::NotJudged);
    EXPECT_EQ(check_image_data(libpng_file(rgb_recipe()), &stop), V::NotJudged);
}

// ---- Conversions: every path refuses, and the target keeps its bytes -----------------

struct RefusalRow {
    const char* name;
    std::function<Bytes()> source;
    const char* target;
};

std::vector<RefusalRow> refusal_rows() {
    return {
        {"PngWithAWrongAdler32ToPng", [] { return png_with_wrong_adler(); }, "neu.png"},
        {"PngWithAWrongAdler32ToJpeg", [] { return png_with_wrong_adler(); }, "neu.jpg"},
        {"JpegWithABadHuffmanCodeToJpeg", [] { return with_ones_in_the_scan(jpeg()); }, "neu.jpg"},
        {"JpegWithABadHuffmanCodeToPng", [] { return with_ones_in_the_scan(jpeg()); }, "neu.png"},
        {"JpegWhoseScanStopsShortToJpeg", [] { return with_the_scan_cut(jpeg()); }, "neu.jpg"},
        {"JpegWhoseScanStopsShortToPng", [] { return with_the_scan_cut(jpeg()); }, "neu.png"},
        {"ProgressiveJpegWithABadCodeToJpeg", [] { return with_ones_in_the_scan(jpeg(true)); }, "neu.jpg"},
        {"ProgressiveJpegWithABadCodeToPng", [] { return with_ones_in_the_scan(jpeg(true)); }, "neu.png"},
    };
}

void PrintTo(const RefusalRow& row, std::ostream* os) { *os << row.name; }

class DamagedImageData : public testing::TestWithParam<RefusalRow> {};

TEST_P(DamagedImageData, IsRefusedAndTheTargetKeepsItsBytes) {
    TempDir dir;
    const auto target = dir.write(GetParam().target, bytes_of("the old picture"));
    const auto failure = convert_to_300dpi(GetParam().source(), target, {});
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error, ConversionError::ImageDataDamaged);
    EXPECT_EQ(conversion_failure_text(*failure),
              "Die Bilddaten der Datei sind beschädigt und lassen sich nicht fehlerfrei lesen; sie wurde nicht umgewandelt.");
    EXPECT_EQ(read_file(target), bytes_of("the old picture"));
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{GetParam().target});
}

// The conversion may replace its own source: a damaged one stays as it was.
TEST_P(DamagedImageData, OverItsOwnSourceLeavesTheSource) {
    TempDir dir;
    const Bytes source = GetParam().source();
    const auto path = dir.write(std::string("quelle") + std::filesystem::path(GetParam().target).extension().string(), source);
    const auto failure = convert_to_300dpi(source, path, {});
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error, ConversionError::ImageDataDamaged);
    EXPECT_EQ(read_file(path), source);
}

INSTANTIATE_TEST_SUITE_P(Paths, DamagedImageData, testing::ValuesIn(refusal_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// The same sources with their image data whole are written on each of these paths.
TEST(DamagedImageData, TheirWholeOriginalsAreWrittenOnEveryPath) {
    for (const auto& [source, target] : {std::pair{libpng_file(rgb_recipe()), "a.png"}, std::pair{libpng_file(rgb_recipe()), "a.jpg"},
                                         std::pair{jpeg(), "b.jpg"}, std::pair{jpeg(), "b.png"},
                                         std::pair{jpeg(true), "c.jpg"}, std::pair{jpeg(true), "c.png"}}) {
        TempDir dir;
        EXPECT_EQ(convert_to_300dpi(source, dir.path() / target, {}), std::nullopt) << target;
    }
}

}  // namespace
}  // namespace korvane::test
