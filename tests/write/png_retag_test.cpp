// The lossless PNG retag over a table of chunk layouts made with the fixture builders.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "check/core/formats/crc32.hpp"
#include "check/core/retag/retag.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_layout.hpp"
#include "tests/write/retag_expectations.hpp"

namespace korvane::test {
namespace {

Bytes ihdr(std::uint8_t depth, std::uint8_t colour, std::uint8_t interlace = 0) {
    Bytes d;
    put_u32(d, 320, ByteOrder::Big);
    put_u32(d, 200, ByteOrder::Big);
    append(d, Bytes{depth, colour, 0, 0, interlace});
    return d;
}

// An iTXt chunk's data holding an XMP packet, uncompressed or (flag 1) said to be compressed.
Bytes xmp_itxt(std::string_view packet, std::uint8_t compressed = 0) {
    Bytes d = bytes_of(std::string_view("XML:com.adobe.xmp\0", 18));
    append(d, Bytes{compressed, 0, 'd', 'e', 0, 0});
    append(d, packet);
    return d;
}

constexpr std::string_view xmp_packet =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:XResolution=\"72/1\" "
    "tiff:YResolution=\"96/1\" tiff:ResolutionUnit=\"3\"/></rdf:RDF></x:xmpmeta>";

struct PngRow {
    std::string name;
    Bytes source;
    std::vector<FieldKind> expected;
};

void PrintTo(const PngRow& row, std::ostream* os) { *os << row.name; }

std::vector<PngRow> png_rows() {
    using K = FieldKind;
    const Bytes exif = TiffBuilder(ByteOrder::Big).resolution({72, 1}, {72, 1}, 2).shorts(0x0112, {6}).build();
    return {
        {"WithPhys", PngBuilder().ihdr(320, 200).phys(2835, 2835, 1).idat().iend().build(), {K::PngPhys}},
        {"WithAspectRatioPhys", PngBuilder().ihdr(320, 200).phys(1, 2, 0).idat().iend().build(), {K::PngPhys}},
        {"WithoutPhys", PngBuilder().ihdr(320, 200).chunk("tEXt", bytes_of(std::string_view("a\0b", 3))).idat().iend().build(),
         {K::PngPhys}},
        {"PhysAfterIdat", PngBuilder().ihdr(320, 200).idat().phys(2835, 2835, 1).iend().build(), {K::PngPhys}},
        {"PhysBeforeAndAfterIdat",
         PngBuilder().ihdr(320, 200).phys(3780, 3780, 1).idat().idat().phys(2835, 2835, 1).iend().build(), {K::PngPhys}},
        {"TwoPhysBeforeIdat", PngBuilder().ihdr(320, 200).phys(3780, 3780, 1).phys(2835, 2835, 1).idat().iend().build(),
         {K::PngPhys}},
        {"WithExif", PngBuilder().ihdr(320, 200).phys(2835, 2835, 1).exif(exif).idat().iend().build(),
         {K::PngPhys, K::Exif}},
        {"WithExifBehindAJpegStylePrefix", PngBuilder().ihdr(320, 200).exif(exif, true).idat().iend().build(),
         {K::PngPhys, K::Exif}},
        {"WithXmp", PngBuilder().ihdr(320, 200).chunk("iTXt", xmp_itxt(xmp_packet)).idat().iend().build(), {K::PngPhys}},
        {"WithExifWithoutResolution",
         PngBuilder().ihdr(320, 200).exif(TiffBuilder().shorts(0x0112, {8}).build()).idat().iend().build(),
         {K::PngPhys, K::Exif}},
        {"Palette",
         PngBuilder().chunk("IHDR", ihdr(8, 3)).chunk("PLTE", Bytes{0, 0, 0, 255, 255, 255}).phys(2835, 2835, 1)
             .chunk("tRNS", Bytes{0}).idat().iend().build(),
         {K::PngPhys}},
        {"Rgba", PngBuilder().ihdr(320, 200, 8, 6).chunk("iCCP", bytes_of(std::string_view("p\0\0xyz", 6))).idat().iend().build(),
         {K::PngPhys}},
        {"SixteenBit", PngBuilder().ihdr(320, 200, 16, 0).phys(3937, 3937, 1).idat().idat().idat().iend().build(),
         {K::PngPhys}},
        {"Interlaced", PngBuilder().chunk("IHDR", ihdr(8, 2, 1)).phys(2835, 2835, 1).idat().iend().build(),
         {K::PngPhys}},
        {"TrailingBytesAfterIend", [] {
             Bytes b = PngBuilder().ihdr(320, 200).idat().iend().build();
             append(b, "trailer");
             return b;
         }(), {K::PngPhys}},
    };
}

bool crc_ok(const Part& p) {
    const std::span<const std::uint8_t> body(p.bytes.data() + 4, p.bytes.size() - 8);
    return *get_u32(p.bytes, p.bytes.size() - 4, ByteOrder::Big) == crc32(body);
}

std::vector<Part> named(const std::vector<Part>& parts, std::string_view name) {
    std::vector<Part> kept;
    std::copy_if(parts.begin(), parts.end(), std::back_inserter(kept), [&](const Part& p) { return p.name == name; });
    return kept;
}

class PngRetag : public testing::TestWithParam<PngRow> {};

TEST_P(PngRetag, KeepsEveryChunkButTheResolutionAndDeclares300) {
    const PngRow& row = GetParam();
    const RetagResult result = retag_to_300dpi(row.source);
    ASSERT_TRUE(std::holds_alternative<Bytes>(result)) << "refused: " << static_cast<int>(std::get<RetagError>(result));
    const Bytes& out = std::get<Bytes>(result);
    const auto before = split_png(row.source);
    const auto after = split_png(out);

    EXPECT_EQ(named(after, "IDAT"), named(before, "IDAT")) << "image data changed";
    EXPECT_EQ(without_resolution_parts(after), without_resolution_parts(before));
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), crc_ok)) << "a chunk with a wrong CRC";
    EXPECT_EQ(expect_reads_300_whole(out, 320, 200), row.expected);
    EXPECT_EQ(std::get<Bytes>(retag_to_300dpi(out)), out) << "a second retag changes nothing";

    // Exactly one pHYs, 11811 x 11811 per metre, before the first IDAT.
    const auto phys = named(after, "pHYs");
    ASSERT_EQ(phys.size(), 1U);
    const Bytes expected_data{0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1};
    EXPECT_EQ(Bytes(phys[0].bytes.begin() + 8, phys[0].bytes.end() - 4), expected_data);
    const auto phys_at = std::find(after.begin(), after.end(), phys[0]);
    const auto idat_at = std::find_if(after.begin(), after.end(), [](const Part& p) { return p.name == "IDAT"; });
    EXPECT_LT(phys_at, idat_at);
    const bool had_phys_before_idat = [&] {
        for (const Part& p : before) {
            if (p.name == "IDAT") return false;
            if (p.name == "pHYs") return true;
        }
        return false;
    }();
    if (!had_phys_before_idat) {
        EXPECT_EQ(phys_at - after.begin(), 1) << "a new pHYs goes right after IHDR";
    }
    for (const Part& p : named(after, "iTXt XMP")) {
        const std::string text(p.bytes.begin(), p.bytes.end());
        EXPECT_NE(text.find("tiff:XResolution=\"300/1\" tiff:YResolution=\"300/1\" tiff:ResolutionUnit=\"2\""),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(std::string_view("XML:com.adobe.xmp\0\0\0de\0\0", 24)), std::string::npos)
            << "keyword, flags, language and translated keyword kept";
    }
    const std::string tail(out.begin() + static_cast<long>(out.size() - 7), out.end());
    if (row.name == "TrailingBytesAfterIend") {
        EXPECT_EQ(tail, "trailer");
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, PngRetag, testing::ValuesIn(png_rows()),
                         [](const testing::TestParamInfo<PngRow>& info) { return info.param.name; });

struct BrokenPng {
    std::string name;
    Bytes bytes;
    RetagError error;
};

void PrintTo(const BrokenPng& row, std::ostream* os) { *os << row.name; }

class PngRetagRefuses : public testing::TestWithParam<BrokenPng> {};

TEST(PngRetag, LeavesACompressedXmpPacketAsItIs) {
    const Bytes compressed = xmp_itxt("x\x9c not inflated here", 1);
    const Bytes source = PngBuilder().ihdr(3, 3).chunk("iTXt", compressed).idat().iend().build();
    const auto after = split_png(std::get<Bytes>(retag_to_300dpi(source)));
    const auto before = split_png(source);
    EXPECT_EQ(named(after, "iTXt XMP"), named(before, "iTXt XMP"));
}

TEST_P(PngRetagRefuses, ADamagedOrCutFile) {
    const RetagResult result = retag_to_300dpi(GetParam().bytes);
    ASSERT_TRUE(std::holds_alternative<RetagError>(result));
    EXPECT_EQ(std::get<RetagError>(result), GetParam().error);
}

Bytes cut(Bytes b, std::size_t by) {
    b.resize(b.size() - by);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Files, PngRetagRefuses,
    testing::Values(
        BrokenPng{"NoIend", PngBuilder().ihdr(3, 3).idat().build(), RetagError::EndsEarly},
        BrokenPng{"ShortIdat", cut(PngBuilder().ihdr(3, 3).idat().build(), 5), RetagError::EndsEarly},
        BrokenPng{"IdatClaimingTwoGigabytes",
                  PngBuilder().ihdr(3, 3).chunk_raw("IDAT", 0x7FFFFFFF, Bytes{1, 2, 3}, 0).iend().build(),
                  RetagError::EndsEarly},
        BrokenPng{"LengthOverTheLimit", PngBuilder().ihdr(3, 3).chunk_raw("tEXt", 0x80000000, {}, 0).iend().build(),
                  RetagError::Damaged},
        BrokenPng{"IdatWithAWrongCrc", PngBuilder().ihdr(3, 3).chunk_bad_crc("IDAT", Bytes{1, 2, 3}).iend().build(),
                  RetagError::Damaged},
        BrokenPng{"NoIdat", PngBuilder().ihdr(3, 3).iend().build(), RetagError::Damaged},
        BrokenPng{"IhdrNotFirst", PngBuilder().phys(1, 1, 1).ihdr(3, 3).idat().iend().build(), RetagError::Damaged},
        BrokenPng{"DamagedExif",
                  PngBuilder().ihdr(3, 3).exif(Bytes{'M', 'M', 0, 42, 0, 0, 9, 9}).idat().iend().build(),
                  RetagError::Damaged}),
    [](const testing::TestParamInfo<BrokenPng>& info) { return info.param.name; });

}  // namespace
}  // namespace korvane::test
