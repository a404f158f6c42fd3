// The lossless PNG retag over a table of chunk layouts made with the fixture builders.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <zlib.h>

#include "core/conversion/conversion.hpp"
#include "core/io/crc32.hpp"
#include "core/formats/png_text.hpp"
#include "core/retag/retag.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_layout.hpp"
#include "tests/write/retag_expectations.hpp"

namespace korvane::test {
namespace {

// Builds the 13 bytes of IHDR data by hand: width and height as four bytes each, then depth,
// colour type, compression 0, filter 0 and the interlace flag. The size is fixed at 320 x 200
// because the parameterised test reads every result back with exactly that size.
Bytes ihdr(std::uint8_t depth, std::uint8_t colour, std::uint8_t interlace = 0) {
    Bytes d;
    put_u32(d, 320, ByteOrder::Big);
    put_u32(d, 200, ByteOrder::Big);
    append(d, Bytes{depth, colour, 0, 0, interlace});
    return d;
}

// An iTXt chunk's data holding an XMP packet, uncompressed or (flag 1) said to be compressed.
Bytes xmp_itxt(std::string_view packet, std::uint8_t compressed = 0) {
    // The length must be given: a string_view made from the bare literal would end at its first
    // NUL. 17 characters of keyword and the closing NUL make 18.
    Bytes d = bytes_of(std::string_view("XML:com.adobe.xmp\0", 18));
    // After the keyword come the compression flag, method 0, the language "de" with its NUL, and
    // an empty translated keyword that is only its NUL.
    append(d, Bytes{compressed, 0, 'd', 'e', 0, 0});
    append(d, packet);
    return d;
}

// The two axes differ (72 and 96) and the unit is already 3, per centimetre, so a result is right
// only if both values were rewritten and the unit still fits them.
constexpr std::string_view xmp_packet =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:XResolution=\"72/1\" "
    "tiff:YResolution=\"96/1\" tiff:ResolutionUnit=\"3\"/></rdf:RDF></x:xmpmeta>";

using Text = PngBuilder::Text;

// Puts the six-byte prefix of a JPEG APP1 segment before the TIFF data. The literal holds two
// NULs, so its length is given here too.
Bytes exif_app1(const Bytes& tiff) { return concat(bytes_of(std::string_view("Exif\0\0", 6)), tiff); }

// One source file and what the reader must find in it after the retag. `name` becomes the test's
// name, so it must be unique and hold only letters, digits and underscores; `expected` is compared
// in order with the list from expect_reads_300_whole().
struct PngRow {
    std::string name;
    Bytes source;
    std::vector<FieldKind> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages, in
// place of a dump of the object's bytes.
void PrintTo(const PngRow& row, std::ostream* os) { *os << row.name; }

// Builds the table anew on each call. Two tests use it: the parameterised one takes each row as a
// case, and TextChunksSay300InTheFormTheyHad walks all rows itself. A new row therefore has to
// satisfy both, including the latter's rules for text chunks.
std::vector<PngRow> png_rows() {
    using K = FieldKind;
    // Shared by most Exif rows: 72/1 on both axes with unit 2, and an entry 0x0112 that has
    // nothing to do with resolution.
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
        // Exif after the image data, and in text chunks as ImageMagick and GIMP write it.
        {"ExifAfterIdat", PngBuilder().ihdr(320, 200).phys(2835, 2835, 1).idat().exif(exif).iend().build(),
         {K::PngPhys, K::Exif}},
        {"RawExifProfileCompressed",
         PngBuilder().ihdr(320, 200).phys(2834, 2834, 1).raw_profile(Text::zTXt, "exif", exif_app1(exif)).idat().iend().build(),
         {K::PngPhys, K::PngText}},
        {"RawApp1ProfileUncompressed",
         PngBuilder().ihdr(320, 200).raw_profile(Text::tEXt, "APP1", exif_app1(exif)).idat().iend().build(),
         {K::PngPhys, K::PngText}},
        {"RawExifProfileWithoutPrefixInCompressedItxtAfterIdat",
         PngBuilder().ihdr(320, 200).idat().raw_profile(Text::iTXt_compressed, "exif", exif).iend().build(),
         {K::PngPhys, K::PngText}},
        {"RawExifProfileWithShortResolution",
         PngBuilder().ihdr(320, 200).raw_profile(Text::zTXt, "exif", TiffBuilder().shorts(0x011A, {72}).shorts(0x011B, {72}).build())
             .idat().iend().build(),
         {K::PngPhys, K::PngText}},
        {"RawXmpProfile", PngBuilder().ihdr(320, 200).raw_profile(Text::zTXt, "xmp", bytes_of(xmp_packet)).idat().iend().build(),
         {K::PngPhys, K::PngTextXmp}},
        {"RawApp1ProfileHoldingXmp",
         PngBuilder().ihdr(320, 200).raw_profile(Text::zTXt, "APP1", concat(bytes_of(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29)), bytes_of(xmp_packet)))
             .idat().iend().build(),
         {K::PngPhys, K::PngTextXmp}},
        {"CompressedXmp", PngBuilder().ihdr(320, 200).text(Text::iTXt_compressed, "XML:com.adobe.xmp", xmp_packet).idat().iend().build(),
         {K::PngPhys}},
        {"XmpInZtxt", PngBuilder().ihdr(320, 200).text(Text::zTXt, "XML:com.adobe.xmp", xmp_packet).idat().iend().build(),
         {K::PngPhys}},
        {"ImageMagickTiffProperties",
         PngBuilder().ihdr(320, 200).phys(2834, 2834, 1).idat().text(Text::tEXt, "tiff:XResolution", "72/1")
             .text(Text::tEXt, "tiff:YResolution", "72/1").text(Text::tEXt, "tiff:ResolutionUnit", "2").iend().build(),
         {K::PngPhys}},
        {"ImageMagickExifProperties",
         PngBuilder().ihdr(320, 200).idat().text(Text::tEXt, "exif:XResolution", "72/1")
             .text(Text::zTXt, "exif:YResolution", "72/1").text(Text::tEXt, "exif:ResolutionUnit", "2").iend().build(),
         {K::PngPhys}},
        // Photoshop's resources as ImageMagick carries a JPEG's APP13 into a PNG.
        {"RawPhotoshopProfile",
         PngBuilder().ihdr(320, 200)
             .raw_profile(Text::zTXt, "8bim", concat(photoshop_resource(0x0404, Bytes(3, 7)),
                                                     photoshop_resource(0x03ED, photoshop_resolution_info(72U << 16, 72U << 16))))
             .idat().iend().build(),
         {K::PngPhys}},
        {"OtherTextsLeftAsTheyAre",
         PngBuilder().ihdr(320, 200).raw_profile(Text::zTXt, "iptc", exif_app1(exif)).text(Text::zTXt, "Comment", "72 DPI")
             .raw_profile(Text::tEXt, "icc", Bytes{1, 2, 3}).idat().iend().build(),
         {K::PngPhys}},
        {"TrailingBytesAfterIend", [] {
             // Seven bytes follow IEND here; the parameterised test compares the last seven bytes
             // of the output with them.
             Bytes b = PngBuilder().ihdr(320, 200).idat().iend().build();
             append(b, "trailer");
             return b;
         }(), {K::PngPhys}},
    };
}

// A part holds the whole chunk: length (4), type (4), data, CRC (4). The CRC covers type and data
// only, so the body skips the first 4 bytes and is 8 shorter than the part. For a pHYs chunk of 21
// bytes that gives 13: 4 of type and 9 of data.
bool crc_ok(const Part& p) {
    const std::span<const std::uint8_t> body(p.bytes.data() + 4, p.bytes.size() - 8);
    return *get_u32(p.bytes, p.bytes.size() - 4, ByteOrder::Big) == crc32(body);
}

// Picks the parts with exactly this name and keeps their order, so comparing two such lists also
// compares the number and order of the chunks. Text chunks can carry a longer name, such as "iTXt
// XMP", which plain "iTXt" does not match.
std::vector<Part> named(const std::vector<Part>& parts, std::string_view name) {
    std::vector<Part> kept;
    std::copy_if(parts.begin(), parts.end(), std::back_inserter(kept), [&](const Part& p) { return p.name == name; });
    return kept;
}

// The plain TESTs further down may use the same suite name: the parameterised cases run under
// "Sources/PngRetag", so GoogleTest does not see two fixtures in one suite.
class PngRetag : public testing::TestWithParam<PngRow> {};

// Splits source and result into chunks and compares them from several sides: image data,
// everything apart from the resolution, CRCs, what a reader finds, and last the place and bytes of
// pHYs.
TEST_P(PngRetag, KeepsEveryChunkButTheResolutionAndDeclares300) {
    const PngRow& row = GetParam();
    const RetagResult result = retag_to_300dpi(row.source);
    // The streamed text is evaluated only when the assertion fails, which is why
    // std::get<StructureError> cannot throw on a successful result.
    ASSERT_TRUE(std::holds_alternative<Bytes>(result)) << "refused: " << static_cast<int>(std::get<StructureError>(result));
    const Bytes& out = std::get<Bytes>(result);
    const auto before = split_png(row.source);
    const auto after = split_png(out);

    EXPECT_EQ(named(after, "IDAT"), named(before, "IDAT")) << "image data changed";
    EXPECT_EQ(without_resolution_parts(after), without_resolution_parts(before));
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), crc_ok)) << "a chunk with a wrong CRC";
    EXPECT_EQ(expect_reads_300_whole(out, 320, 200), row.expected);
    // Running the retag on its own output must give the same bytes, so a file already at 300 DPI
    // is a fixed point for every row.
    EXPECT_EQ(std::get<Bytes>(retag_to_300dpi(out)), out) << "a second retag changes nothing";

    // Exactly one pHYs, 11811 x 11811 per metre, before the first IDAT.
    const auto phys = named(after, "pHYs");
    // An ASSERT, since phys[0] is read below.
    ASSERT_EQ(phys.size(), 1U);
    // 300 / 0.0254 is about 11811, or 0x2E23 (46 * 256 + 35), as four big-endian bytes per axis;
    // the closing 1 is the unit, metre.
    const Bytes expected_data{0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1};
    // Cuts off the length and type in front (8 bytes) and the CRC behind (4), leaving the chunk's
    // 9 data bytes.
    EXPECT_EQ(Bytes(phys[0].bytes.begin() + 8, phys[0].bytes.end() - 4), expected_data);
    const auto phys_at = std::find(after.begin(), after.end(), phys[0]);
    const auto idat_at = std::find_if(after.begin(), after.end(), [](const Part& p) { return p.name == "IDAT"; });
    EXPECT_LT(phys_at, idat_at);
    // Asks the source, not the result, and stops at whichever comes first. PhysAfterIdat meets
    // IDAT and gives false, so its pHYs must turn up right after IHDR; TwoPhysBeforeIdat gives
    // true, and there only the order before IDAT is checked.
    const bool had_phys_before_idat = [&] {
        for (const Part& p : before) {
            if (p.name == "IDAT") return false;
            if (p.name == "pHYs") return true;
        }
        return false;
    }();
    if (!had_phys_before_idat) {
        // Index 0 is IHDR, so a distance of 1 means directly behind it.
        EXPECT_EQ(phys_at - after.begin(), 1) << "a new pHYs goes right after IHDR";
    }
    // The packet as xmp_itxt() writes it (other forms: TextChunksSay300InTheFormTheyHad).
    for (const Part& p : row.name == "WithXmp" ? named(after, "iTXt XMP") : std::vector<Part>{}) {
        const std::string text(p.bytes.begin(), p.bytes.end());
        // 11811/100 is 118.11 per centimetre, and 118.11 * 2.54 gives 300 per inch. Searching for
        // the three attributes as one string also shows that their order and spacing stayed as in
        // xmp_packet.
        EXPECT_NE(text.find("tiff:XResolution=\"11811/100\" tiff:YResolution=\"11811/100\" tiff:ResolutionUnit=\"3\""),
                  std::string::npos)
            << text;
        // 24 bytes: the keyword (17) and its NUL, flag and method (2), "de" and its NUL (3), and
        // the NUL of the empty translated keyword.
        EXPECT_NE(text.find(std::string_view("XML:com.adobe.xmp\0\0\0de\0\0", 24)), std::string::npos)
            << "keyword, flags, language and translated keyword kept";
    }
    // Taken for every row but compared for one only; the IEND chunk alone is 12 bytes, so going
    // back 7 stays inside the output.
    const std::string tail(out.begin() + static_cast<long>(out.size() - 7), out.end());
    if (row.name == "TrailingBytesAfterIend") {
        EXPECT_EQ(tail, "trailer");
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, PngRetag, testing::ValuesIn(png_rows()),
                         [](const testing::TestParamInfo<PngRow>& info) { return info.param.name; });

// A file the retag must refuse, with the exact error: which one is returned is part of what is
// tested, not merely that it fails.
struct BrokenPng {
    std::string name;
    Bytes bytes;
    StructureError error;
};

void PrintTo(const BrokenPng& row, std::ostream* os) { *os << row.name; }

// Its TEST_P and its table of files stand at the end, after the plain PngRetag tests.
class PngRetagRefuses : public testing::TestWithParam<BrokenPng> {};

// The text of a chunk as an independent reader sees it: keyword, whether compressed, the
// text itself (inflated with zlib's own uncompress).
struct ChunkText {
    std::string keyword;
    // True for each zTXt, taken from the flag byte for iTXt, and left false for tEXt, which has no
    // compressed form.
    bool compressed = false;
    std::string text;
};

// Reads the chunk without the core's own text parser, so an error there cannot hide itself. It
// expects a well-formed text chunk: the keyword, and for iTXt the language and translated keyword
// too, must each end in a NUL.
ChunkText read_text(const Part& part) {
    const std::string type(part.bytes.begin() + 4, part.bytes.begin() + 8);
    const Bytes data(part.bytes.begin() + 8, part.bytes.end() - 4);
    const auto nul = std::find(data.begin(), data.end(), 0);
    ChunkText t;
    t.keyword.assign(data.begin(), nul);
    auto text = nul + 1;
    if (type == "zTXt") {
        t.compressed = true;
        // Steps over zTXt's compression method byte, which stands between the keyword's NUL and
        // the deflated text.
        ++text;
    } else if (type == "iTXt") {
        // `text` stands on the flag here; two further on, past the method, the language begins.
        // With "de", NUL, NUL the first search ends behind the language, and the second finds the
        // empty translated keyword's NUL at once, leaving `text` on the packet.
        t.compressed = *text == 1;
        text = std::find(text + 2, data.end(), 0) + 1;
        text = std::find(text, data.end(), 0) + 1;
    }
    Bytes stored(text, data.end());
    if (!t.compressed) {
        t.text.assign(stored.begin(), stored.end());
        return t;
    }
    // uncompress() takes the buffer's capacity in `size` and leaves the real length there. A text
    // that inflates to more than 1 MiB fails the check below, so rows with larger texts would need
    // a larger buffer.
    uLongf size = 1 << 20;
    Bytes inflated(size);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(uncompress(inflated.data(), &size, stored.data(), static_cast<uLong>(stored.size())), Z_OK);
    t.text.assign(inflated.begin(), inflated.begin() + static_cast<long>(size));
    return t;
}

// Every text chunk that declares a resolution says 300 after the retag, in the chunk type
// and compression it had, its raw profiles still in ImageMagick's hex form.
TEST(PngRetag, TextChunksSay300InTheFormTheyHad) {
    for (const PngRow& row : png_rows()) {
        const auto before = split_png(row.source);
        // If the retag refuses a row, std::get throws and the test fails there.
        const auto after = split_png(std::get<Bytes>(retag_to_300dpi(row.source)));
        // Collects, from both files, the parts whose name is a chunk type followed by a space and
        // more, such as "iTXt XMP"; "pHYs" or a bare "tEXt" is passed over.
        std::vector<Part> texts_before, texts_after;
        for (const auto* list : {&before, &after})
            for (const Part& p : *list)
                if (p.name.size() > 5 && p.name[4] == ' ') (list == &before ? texts_before : texts_after).push_back(p);
        // The loop pairs old and new texts by index, so the counts must agree before it starts.
        ASSERT_EQ(texts_after.size(), texts_before.size()) << row.name;
        for (std::size_t i = 0; i < texts_after.size(); ++i) {
            EXPECT_EQ(texts_after[i].name, texts_before[i].name) << row.name;
            const ChunkText old_text = read_text(texts_before[i]), new_text = read_text(texts_after[i]);
            EXPECT_EQ(new_text.keyword, old_text.keyword) << row.name;
            EXPECT_EQ(new_text.compressed, old_text.compressed) << row.name;
            // Single properties hold one bare value each. A source with 72/1 and unit 2 must end
            // as 11811/100 and unit 3: value and unit change together, as the number is per
            // centimetre.
            if (new_text.keyword.rfind("tiff:", 0) == 0 || new_text.keyword.rfind("exif:", 0) == 0) {
                EXPECT_EQ(new_text.text, new_text.keyword.ends_with(":ResolutionUnit") ? "3" : "11811/100") << row.name;
            } else if (new_text.keyword == "XML:com.adobe.xmp" || new_text.keyword == "Raw profile type xmp" ||
                       old_text.text.find("687474703a2f2f6e732e61646f62652e636f6d2f7861702f312e302f00") != std::string::npos) {
                // Reached by keyword or, for an APP1 profile, by its content, because that keyword
                // serves for Exif as well. A profile that does not decode gives an empty string,
                // so the search below fails and reports it.
                const std::string xmp = new_text.keyword == "XML:com.adobe.xmp" ? new_text.text : [&] {
                    const auto decoded = decode_raw_profile(new_text.text);
                    return decoded ? std::string(decoded->bytes.begin(), decoded->bytes.end()) : std::string();
                }();
                EXPECT_NE(xmp.find("tiff:XResolution=\"11811/100\" tiff:YResolution=\"11811/100\" tiff:ResolutionUnit=\"3\""),
                          std::string::npos) << row.name << ": " << xmp;
            } else {
                const auto decoded = decode_raw_profile(new_text.text);
                ASSERT_TRUE(decoded) << row.name;
                // Encoding the decoded bytes again must reproduce the text exactly, which checks
                // the layout of the profile without spelling it out here.
                EXPECT_EQ(new_text.text, raw_profile_text(decoded->name, decoded->bytes)) << row.name;
                if (decoded->name == "8bim") {
                    // The resource stores resolutions as 16.16 fixed point, so 300 per inch is 300
                    // * 65536 = 19660800. It is searched for anywhere in the profile, since
                    // another resource stands before it in the row.
                    const Bytes info = photoshop_resolution_info(300U << 16, 300U << 16);
                    EXPECT_NE(std::search(decoded->bytes.begin(), decoded->bytes.end(), info.begin(), info.end()),
                              decoded->bytes.end()) << "the resolution resource says 300 per inch";
                }
            }
        }
    }
}

// The second text holds the words of an Exif profile's keyword, but as its content under the
// keyword "Comment": only the keyword may decide what is patched. Whole chunks are compared, so
// compressing the same text afresh to other bytes would fail too.
TEST(PngRetag, TextChunksThatDeclareNothingAreCopied) {
    const Bytes source = PngBuilder().ihdr(3, 3).raw_profile(Text::zTXt, "iptc", Bytes{0x1C, 2, 0})
                             .text(Text::iTXt_compressed, "Comment", "Raw profile type exif").idat().iend().build();
    const auto after = split_png(std::get<Bytes>(retag_to_300dpi(source)));
    const auto before = split_png(source);
    EXPECT_EQ(named(after, "zTXt"), named(before, "zTXt"));
    EXPECT_EQ(named(after, "iTXt"), named(before, "iTXt"));
}

TEST(PngRetag, RefusesATextToPatchThatWouldInflatePastTheLimit) {
    // Six bytes of profile head and 16 MiB of zeros, just past the limit of 16 MiB. Such a run
    // deflates to very little, so the size shows only on inflating, and the keyword marks it as a
    // text to patch.
    const std::string huge = "\nexif\n" + std::string(std::size_t{16} << 20, '0');
    const Bytes source = PngBuilder().ihdr(3, 3).text(Text::zTXt, "Raw profile type exif", huge).idat().iend().build();
    const RetagResult result = retag_to_300dpi(source);
    ASSERT_TRUE(std::holds_alternative<StructureError>(result));
    EXPECT_EQ(std::get<StructureError>(result), StructureError::TextTooLarge);
}

// An XMP packet past the limit, kept a PNG: the user hears which text of which file, not
// that Exif would not fit into a JPEG.
TEST(PngRetag, ATextPastTheLimitIsNamedForWhatItIs) {
    const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>" + std::string(std::size_t{16} << 20, ' ') +
                               "</x:xmpmeta>";
    const Bytes source =
        PngBuilder().ihdr(3, 3).text(Text::iTXt_compressed, "XML:com.adobe.xmp", packet).idat().iend().build();
    TempDir dir;
    const auto failure = convert_to_300dpi(source, dir.path() / "neu.png", {});
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(conversion_failure_text(*failure),
              "Ein komprimierter Textblock der PNG-Datei mit Metadaten (Exif, XMP, IPTC, ICC) wäre entpackt größer als 16 MiB; "
              "Korvane entpackt ihn nicht.");
    // A refused conversion leaves neither the target nor a temporary file behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Each text under the limit, together past the file's: four XMP packets of 15 MiB are
// patched, a fifth is refused, and a PNG to PNG conversion says what was too large.
TEST(PngRetag, RefusesTextsToPatchThatWouldInflatePastTheFilesBudgetTogether) {
    // Each packet is a little over 15 MiB and so passes the limit for one text. Four come to about
    // 60 MiB and must pass, five to about 75 MiB and must not: the file's budget lies between the
    // two.
    const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>" + std::string(std::size_t{15} << 20, ' ') +
                               "</x:xmpmeta>";
    PngBuilder four, five;
    four.ihdr(3, 3);
    five.ihdr(3, 3);
    for (int i = 0; i < 5; ++i) {
        // Both files get the same packets, and only the fifth goes to `five` alone, so nothing
        // else can explain the different outcome.
        if (i < 4) four.text(Text::iTXt_compressed, "XML:com.adobe.xmp", packet);
        five.text(Text::iTXt_compressed, "XML:com.adobe.xmp", packet);
    }
    EXPECT_TRUE(std::holds_alternative<Bytes>(retag_to_300dpi(four.idat().iend().build())));
    const RetagResult result = retag_to_300dpi(five.idat().iend().build());
    ASSERT_TRUE(std::holds_alternative<StructureError>(result));
    EXPECT_EQ(std::get<StructureError>(result), StructureError::TextsTooLarge);
}

TEST(PngRetag, LeavesACompressedXmpPacketNoReaderCanInflateAsItIs) {
    // The data begin with a valid zlib header (0x78 0x9C), so they fail only at the first block,
    // whose two length fields do not match. This is no reason to refuse the file: the retag must
    // succeed and copy the chunk byte for byte.
    const Bytes compressed = xmp_itxt("x\x9c not inflated here", 1);
    const Bytes source = PngBuilder().ihdr(3, 3).chunk("iTXt", compressed).idat().iend().build();
    const auto after = split_png(std::get<Bytes>(retag_to_300dpi(source)));
    const auto before = split_png(source);
    EXPECT_EQ(named(after, "iTXt XMP"), named(before, "iTXt XMP"));
}

// The size of the picture plays no part here; each case is judged by the error alone.
TEST_P(PngRetagRefuses, ADamagedOrCutFile) {
    const RetagResult result = retag_to_300dpi(GetParam().bytes);
    ASSERT_TRUE(std::holds_alternative<StructureError>(result));
    EXPECT_EQ(std::get<StructureError>(result), GetParam().error);
}

// Takes a copy and drops its last `by` bytes; `by` must not exceed the size. Cutting 5 from a file
// that ends with IDAT removes the chunk's CRC and one byte before it.
Bytes cut(Bytes b, std::size_t by) {
    b.resize(b.size() - by);
    return b;
}

// EndsEarly stands for a file that stops too soon, Damaged for one that breaks the format.
// 0x7FFFFFFF is the largest length PNG allows, so that IDAT merely runs past the end; 0x80000000
// is one more and counts as Damaged, although it runs past the end as well. DamagedExif points to
// its first directory at 0x0909 = 2313, in a block of 8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Files, PngRetagRefuses,
    testing::Values(
        BrokenPng{"NoIend", PngBuilder().ihdr(3, 3).idat().build(), StructureError::EndsEarly},
        BrokenPng{"ShortIdat", cut(PngBuilder().ihdr(3, 3).idat().build(), 5), StructureError::EndsEarly},
        BrokenPng{"IdatClaimingTwoGigabytes",
                  PngBuilder().ihdr(3, 3).chunk_raw("IDAT", 0x7FFFFFFF, Bytes{1, 2, 3}, 0).iend().build(),
                  StructureError::EndsEarly},
        BrokenPng{"LengthOverTheLimit", PngBuilder().ihdr(3, 3).chunk_raw("tEXt", 0x80000000, {}, 0).iend().build(),
                  StructureError::Damaged},
        BrokenPng{"IdatWithAWrongCrc", PngBuilder().ihdr(3, 3).chunk_bad_crc("IDAT", Bytes{1, 2, 3}).iend().build(),
                  StructureError::Damaged},
        BrokenPng{"NoIdat", PngBuilder().ihdr(3, 3).iend().build(), StructureError::Damaged},
        BrokenPng{"IhdrNotFirst", PngBuilder().phys(1, 1, 1).ihdr(3, 3).idat().iend().build(), StructureError::Damaged},
        BrokenPng{"DamagedExif",
                  PngBuilder().ihdr(3, 3).exif(Bytes{'M', 'M', 0, 42, 0, 0, 9, 9}).idat().iend().build(),
                  StructureError::Damaged}),
    [](const testing::TestParamInfo<BrokenPng>& info) { return info.param.name; });

}  // namespace
}  // namespace korvane::test
