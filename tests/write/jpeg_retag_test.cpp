// The lossless JPEG retag over a table of header layouts made with the fixture builders.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/retag/retag.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_layout.hpp"
#include "tests/write/retag_expectations.hpp"

namespace korvane::test {
namespace {

// Runs retag_to_300dpi over JPEGs assembled in memory and checks what the retag changes, keeps and
// refuses. The payload helpers and frame() feed a table of sources; one parameterised test splits
// each source and its result into header parts and the data from the first SOS on, then compares
// the two sides. Separate tests pin the exact XMP text and JFIF bytes. A second table pairs
// damaged files with the StructureError each must give, and a last test covers an Exif segment
// with no room left to grow.
Bytes adobe_app14(std::uint8_t transform) {
    Bytes p = bytes_of("Adobe");
    append(p, Bytes{0, 100, 0, 0, 0, 0, transform});
    return p;
}

// The length 29 is given because the identifier ends in a NUL that belongs to it: 28 characters
// and the NUL. Built from the plain literal, the view would stop before the NUL and the packet
// would follow without its separator.
Bytes xmp_payload(std::string_view packet) {
    Bytes p = bytes_of(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29));
    append(p, packet);
    return p;
}

// The properties as attributes, with unit 3 (centimetres). Changing the two numbers alone would
// declare 300 per centimetre, so the unit has to change with them. tiff:Make is there to show that
// a neighbouring property survives.
constexpr std::string_view xmp_attributes =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:XResolution=\"72/1\" "
    "tiff:YResolution=\"72/1\" tiff:ResolutionUnit=\"3\" tiff:Make=\"Korvane\"/></rdf:RDF></x:xmpmeta>";

// The same properties as child elements, under the prefix t and with the namespace in single
// quotes, so a search for the literal text "tiff:XResolution" finds nothing here. X and Y differ
// (96 and 144), and both must become 300.
constexpr std::string_view xmp_elements =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:t='http://ns.adobe.com/tiff/1.0/'>"
    "<t:XResolution>96/1</t:XResolution><t:YResolution>144/1</t:YResolution>"
    "<t:ResolutionUnit>2</t:ResolutionUnit></rdf:Description></rdf:RDF></x:xmpmeta>";

Bytes exif_72() { return TiffBuilder(ByteOrder::Big).resolution({72, 1}, {72, 1}, 2).build(); }

struct JpegRow {
    std::string name;
    Bytes source;
    std::vector<FieldKind> expected;  // the kinds the engine then finds, in file order
    bool jfif_inserted = false;       // a JFIF APP0 must come right after SOI
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure messages
// instead of a dump of its fields.
void PrintTo(const JpegRow& row, std::ostream* os) { *os << row.name; }

// Adds a quantisation table (one id byte and 64 entries) and a 640 x 480 frame header. Segments
// put into the builder before the call come before the frame, and the builder is returned so that
// the caller can go on with sos(). The size must agree with the one the parameterised test passes
// to expect_reads_300_whole.
JpegBuilder frame(JpegBuilder b, std::uint8_t marker = 0xC0, std::uint8_t components = 3) {
    return b.segment(0xDB, Bytes(65, 0)).sof(640, 480, marker, components);
}

// The rows follow one pattern: a source without JFIF gets one, listed first in the expected kinds,
// unless it has an Adobe APP14. Then the resolution goes into an Exif instead: Cmyk, with APP14
// and a Photoshop block, expects Exif and Photoshop. XMP is rewritten too but has no kind in these
// lists, so the XMP rows expect Jfif alone.
std::vector<JpegRow> jpeg_rows() {
    using K = FieldKind;
    const Bytes dqt(65, 0);
    return {
        {"JfifOnly", frame(JpegBuilder().jfif(1, 72, 72)).sos().eoi().build(), {K::Jfif}},
        {"JfifAspectRatioOnly", frame(JpegBuilder().jfif(0, 1, 1)).sos().eoi().build(), {K::Jfif}},
        {"ExifOnly", frame(JpegBuilder().exif(exif_72())).sos().eoi().build(), {K::Jfif, K::Exif}, true},
        {"ExifLittleEndianInCentimetres",
         frame(JpegBuilder().exif(TiffBuilder(ByteOrder::Little).resolution({28, 1}, {28, 1}, 3).build()))
             .sos().eoi().build(),
         {K::Jfif, K::Exif}, true},
        {"ExifWithoutResolutionTags",
         frame(JpegBuilder().exif(TiffBuilder(ByteOrder::Little).ascii(0x010F, "Korvane").shorts(0x0112, {6}).build()))
             .sos().eoi().build(),
         {K::Jfif, K::Exif}, true},
        {"ExifWithThumbnailDirectory",
         frame(JpegBuilder().exif(TiffBuilder(ByteOrder::Big)
                                      .resolution({72, 1}, {72, 1}, 2)
                                      .next_ifd()
                                      .resolution({72, 1}, {72, 1}, 2)
                                      .build()))
             .sos().eoi().build(),
         {K::Jfif, K::Exif}, true},
        {"AllThreeDisagree",
         frame(JpegBuilder().jfif(1, 72, 72).exif(exif_72()).photoshop(150U << 16, 96U << 16)).sos().eoi().build(),
         {K::Jfif, K::Exif, K::Photoshop}},
        {"PhotoshopBlock",
         frame(JpegBuilder().photoshop_resources([] {
             Bytes r = photoshop_resource(0x0404, Bytes{1, 2, 3});  // IPTC before it, odd size
             // Photoshop resolutions are 16.16 fixed point, hence 72U << 16. Resource data are
             // padded to an even size, so a reader has to step over the pad byte after the three
             // bytes above to find this block.
             append(r, photoshop_resource(0x03ED, photoshop_resolution_info(72U << 16, 72U << 16)));
             return r;
         }()))
             .sos().eoi().build(),
         {K::Jfif, K::Photoshop}, true},
        {"XmpAttributes", frame(JpegBuilder().jfif(1, 72, 72).segment(0xE1, xmp_payload(xmp_attributes))).sos().eoi().build(),
         {K::Jfif}},
        {"XmpElementsUnderOtherPrefix", frame(JpegBuilder().segment(0xE1, xmp_payload(xmp_elements))).sos().eoi().build(),
         {K::Jfif}, true},
        {"AdobeApp14", frame(JpegBuilder().segment(0xEE, adobe_app14(1))).sos().eoi().build(), {K::Exif}},
        {"AdobeApp14WithExif", frame(JpegBuilder().exif(exif_72()).segment(0xEE, adobe_app14(0))).sos().eoi().build(),
         {K::Exif}},
        {"NoResolutionAtAll", frame(JpegBuilder()).sos().eoi().build(), {K::Jfif}, true},
        {"Progressive",
         frame(JpegBuilder().jfif(1, 96, 96), 0xC2).sos().segment(0xC4, Bytes(20, 1)).sos().sos().eoi().build(),
         {K::Jfif}},
        {"Cmyk", frame(JpegBuilder().segment(0xEE, adobe_app14(2)).photoshop(72U << 16, 72U << 16), 0xC0, 4)
                     .sos().eoi().build(),
         {K::Exif, K::Photoshop}},
        {"Grey", frame(JpegBuilder().jfif(1, 150, 150), 0xC0, 1).sos().eoi().build(), {K::Jfif}},
        {"RestartMarkersAndTrailingData",
         frame(JpegBuilder().jfif(2, 28, 28)).segment(0xDD, Bytes{0, 4}).sos()
             .raw(Bytes{0xFF, 0xD0, 0x55, 0xFF, 0x00, 0xFF, 0xD1, 0x66}).eoi().raw(bytes_of("trailer")).build(),
         {K::Jfif}},
    };
}

// Carries the row only. The plain TEST cases below use the same suite name but do not clash with
// it, as the parameterised ones are registered under Sources/JpegRetag.
class JpegRetag : public testing::TestWithParam<JpegRow> {};

TEST_P(JpegRetag, KeepsEverythingButTheResolutionAndDeclares300) {
    const JpegRow& row = GetParam();
    const RetagResult result = retag_to_300dpi(row.source);
    // The streamed std::get is evaluated only when the assertion fails, that is, when the result
    // does hold a StructureError; on success it would throw.
    ASSERT_TRUE(std::holds_alternative<Bytes>(result)) << "refused: " << static_cast<int>(std::get<StructureError>(result));
    const Bytes& out = std::get<Bytes>(result);

    const JpegParts before = split_jpeg(row.source);
    const JpegParts after = split_jpeg(out);
    EXPECT_EQ(after.from_sos, before.from_sos) << "the data from the first SOS on changed";
    // Resolution parts are taken out of both sides, so an inserted or rewritten one does not count
    // as a difference while a change to another segment does.
    EXPECT_EQ(without_resolution_parts(after.header), without_resolution_parts(before.header));
    // The helper returns the kinds it found, and comparing the whole list catches a missing,
    // surplus or misplaced field.
    EXPECT_EQ(expect_reads_300_whole(out, 640, 480), row.expected);
    EXPECT_EQ(std::get<Bytes>(retag_to_300dpi(out)), out) << "a second retag changes nothing";

    if (row.jfif_inserted) {
        ASSERT_FALSE(after.header.empty());
        EXPECT_EQ(after.header.front().name, "APP0 JFIF");
    }
    for (const Part& p : after.header) {
        if (p.name == "APP0 JFIF") {
            // Byte 11 is the density unit: marker (2), length (2), "JFIF" with its NUL (5) and
            // version (2) come before it. The rows with unit 0 (aspect ratio) and unit 2
            // (centimetres) depend on this check, since 300 is right only with unit 1.
            EXPECT_EQ(p.bytes[11], 1) << "a JFIF left with unit 0 or 2";
        }
        if (p.name == "APP1 XMP") {
            const std::string text(p.bytes.begin(), p.bytes.end());
            // The old values of both packets. The quoted 3 is the attribute form's unit; the
            // element form already has unit 2, so no old unit is listed for it.
            for (const char* old : {"72/1", "96/1", "144/1", "\"3\""}) {
                EXPECT_EQ(text.find(old), std::string::npos) << old << " left in " << text;
            }
        }
    }
    // Taken from the source, none of whose Adobe rows has a JFIF, so one found afterwards could
    // only have been put in by the retag.
    const bool adobe = std::any_of(before.header.begin(), before.header.end(),
                                   [](const Part& p) { return p.name == "APP14 Adobe"; });
    if (adobe) {
        EXPECT_TRUE(std::none_of(after.header.begin(), after.header.end(),
                                 [](const Part& p) { return p.name == "APP0 JFIF"; }))
            << "a JFIF makes decoders read an Adobe file as YCbCr";
    }
}

// The row names become test names, so they must be unique and consist of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Sources, JpegRetag, testing::ValuesIn(jpeg_rows()),
                         [](const testing::TestParamInfo<JpegRow>& info) { return info.param.name; });

TEST(JpegRetag, XmpPropertiesSay300PerInchInEitherForm) {
    for (const std::string_view packet : {xmp_attributes, xmp_elements}) {
        const Bytes source = frame(JpegBuilder().jfif(1, 72, 72).segment(0xE1, xmp_payload(packet))).sos().eoi().build();
        const Bytes out = std::get<Bytes>(retag_to_300dpi(source));
        const auto parts = split_jpeg(out).header;
        const auto xmp = std::find_if(parts.begin(), parts.end(), [](const Part& p) { return p.name == "APP1 XMP"; });
        ASSERT_NE(xmp, parts.end());
        // Skips marker (2), length (2) and the 29-byte identifier, which leaves the packet's text.
        const std::string text(xmp->bytes.begin() + 33, xmp->bytes.end());
        const bool elements = packet == xmp_elements;
        // The closing "<" or quote is part of the search, so a value with leftover characters,
        // such as 300/10, does not match.
        const std::string x = elements ? "<t:XResolution>300/1<" : "tiff:XResolution=\"300/1\"";
        const std::string y = elements ? "<t:YResolution>300/1<" : "tiff:YResolution=\"300/1\"";
        const std::string unit = elements ? "<t:ResolutionUnit>2<" : "tiff:ResolutionUnit=\"2\"";
        EXPECT_NE(text.find(x), std::string::npos) << text;
        EXPECT_NE(text.find(y), std::string::npos) << text;
        EXPECT_NE(text.find(unit), std::string::npos) << text;
        if (!elements) {
            EXPECT_NE(text.find("tiff:Make=\"Korvane\""), std::string::npos) << "other properties kept";
        }
    }
}

TEST(JpegRetag, JfifKeepsItsVersionAndThumbnail) {
    Bytes jfif = bytes_of(std::string_view("JFIF\0", 5));
    // Version 1.1, unit 0, density 1 x 1, then the thumbnail's width and height and its single RGB
    // pixel.
    append(jfif, Bytes{1, 1, 0, 0, 1, 0, 1, 1, 1, 0xAA, 0xBB, 0xCC});  // 1 x 1 thumbnail
    const Bytes source = frame(JpegBuilder().segment(0xE0, jfif)).sos().eoi().build();
    const Bytes out = std::get<Bytes>(retag_to_300dpi(source));
    const JpegParts parts = split_jpeg(out);
    const Part& app0 = parts.header.front();
    // The length 19 counts itself (2), the identifier (5) and the 12 bytes after it. Only the unit
    // (0 to 1) and the densities (1 to 0x012C, which is 300) differ from the source.
    const Bytes expected{0xFF, 0xE0, 0, 19, 'J', 'F', 'I', 'F', 0, 1, 1, 1, 0x01, 0x2C, 0x01, 0x2C, 1, 1, 0xAA, 0xBB, 0xCC};
    EXPECT_EQ(app0.bytes, expected);
}

struct BrokenJpeg {
    std::string name;
    Bytes bytes;
    StructureError error;
};

void PrintTo(const BrokenJpeg& row, std::ostream* os) { *os << row.name; }

// A fixture of its own, because a parameterised fixture has one parameter type and these rows
// carry an error instead of expected kinds.
class JpegRetagRefuses : public testing::TestWithParam<BrokenJpeg> {};

TEST_P(JpegRetagRefuses, ADamagedOrCutFile) {
    const RetagResult result = retag_to_300dpi(GetParam().bytes);
    ASSERT_TRUE(std::holds_alternative<StructureError>(result));
    EXPECT_EQ(std::get<StructureError>(result), GetParam().error);
}

// EndsEarly stands for files that stop before their EOI or inside a segment, Damaged for contents
// that contradict themselves. A segment length counts its own two bytes, so 1 is impossible; the
// short JFIF stops inside its version; the Exif's first directory offset of 4000 lies beyond its
// small TIFF.
INSTANTIATE_TEST_SUITE_P(
    Files, JpegRetagRefuses,
    testing::Values(
        BrokenJpeg{"NoEoiAfterTheScan", frame(JpegBuilder().jfif(1, 72, 72)).sos().build(), StructureError::EndsEarly},
        BrokenJpeg{"CutInsideTheScan", frame(JpegBuilder().jfif(1, 72, 72)).sos().raw(Bytes{0xFF}).build(),
                   StructureError::EndsEarly},
        BrokenJpeg{"ProgressiveWithoutItsLastScan",
                   frame(JpegBuilder(), 0xC2).sos().segment(0xC4, Bytes(20, 1)).build(), StructureError::EndsEarly},
        BrokenJpeg{"CutInsideAHeaderSegment",
                   [] { Bytes b = JpegBuilder().jfif(1, 72, 72).build(); b.resize(b.size() - 3); return b; }(),
                   StructureError::EndsEarly},
        BrokenJpeg{"SegmentLengthBelowTwo", JpegBuilder().segment_raw(0xE0, 1, {}).sof(1, 1).sos().eoi().build(),
                   StructureError::Damaged},
        BrokenJpeg{"ScanBeforeAnyFrame", JpegBuilder().jfif(1, 72, 72).sos().eoi().build(), StructureError::Damaged},
        BrokenJpeg{"ShortJfif", frame(JpegBuilder().segment(0xE0, bytes_of(std::string_view("JFIF\0\1", 6)))).sos().eoi().build(),
                   StructureError::Damaged},
        BrokenJpeg{"ExifPointingPastItsEnd",
                   frame(JpegBuilder().exif(TiffBuilder().resolution({72, 1}, {72, 1}, 2).first_ifd_raw(4000).build()))
                       .sos().eoi().build(),
                   StructureError::Damaged},
        BrokenJpeg{"NotAJpeg", bytes_of("GIF89a"), StructureError::UnsupportedFormat}),
    [](const testing::TestParamInfo<BrokenJpeg>& info) { return info.param.name; });

TEST(JpegRetag, RefusesAnExifThatWouldOutgrowItsSegment) {
    // IFD0 without resolution tags and with a value that fills the segment: the appended
    // directory no longer fits into 64 KiB.
    const Bytes tiff = TiffBuilder().ascii(0x010E, std::string(65460, 'x')).build();
    // A segment's length is 16 bits and counts itself, so 65535 is the limit. The text, the TIFF
    // header (8), a directory of one entry (18), the Exif identifier (6) and the length (2) make
    // about 65494. The roughly 40 bytes left cannot take three more entries (36) and two rationals
    // (16). The source itself still fits, so the refusal comes from the growth.
    const Bytes source = frame(JpegBuilder().exif(tiff)).sos().eoi().build();
    const RetagResult result = retag_to_300dpi(source);
    ASSERT_TRUE(std::holds_alternative<StructureError>(result));
    EXPECT_EQ(std::get<StructureError>(result), StructureError::MetadataTooLarge);
}

}  // namespace
}  // namespace korvane::test
