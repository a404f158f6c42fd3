// Every profile of a source carried into every target of a conversion that re-encodes:
// the ICC profile byte for byte (one Qt's colour-space parser rejects among them), XMP
// and Exif saying 300, the orientation kept, IPTC as it was; read back by the engine and
// by ExifTool.

#include <gtest/gtest.h>

#include <QColorSpace>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>

#include "core/conversion/conversion.hpp"
#include "core/conversion/profiles.hpp"
#include "core/formats/tiff_ifd.hpp"
#include "core/formats/zlib_stream.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_access.hpp"
#include "tests/write/file_layout.hpp"
#include "tests/support/peer_tools.hpp"
#include "tests/write/qt/qt_images.hpp"

namespace korvane::test {
namespace {

using namespace std::string_view_literals;

// Builds image files with known profiles, converts them to 300 DPI in a temporary folder and
// checks what arrived. The parameterised test pairs a source builder with a target extension,
// calls convert_to_300dpi, reads the target back with read_profiles and then puts the same
// questions to ExifTool. The builders draw on one set of Exif, XMP and IPTC fixtures, so one set
// of expectations serves the whole table. Those fixtures say 72 DPI, so a resolution left
// untouched shows up as a failure. The last test takes installed images instead and compares
// ExifTool's view before and after.
constexpr int width = 40, height = 30;

// Overwrites four bytes in place, highest byte first, where put_u32 appends. The buffer must
// already reach at + 4. It serves the header fields that can only be filled once the profile's
// length is known.
void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A well-formed ICC v2 display profile holding only a description: ExifTool reads it,
// Qt's colour-space parser refuses it (an RGB profile without colorant and tone tags).
Bytes icc_qt_rejects() {
    // The header starts as 128 zero bytes so that the tag table can be appended behind it; the
    // fields that matter are patched in at the end.
    Bytes icc(128, 0);
    // The sv suffix matters here and in the literals below: the view keeps embedded zero bytes,
    // where a plain C string would end at the first one.
    append(icc, "\0\0\0\1desc"sv);  // tag count, then one entry: signature, offset, size
    const std::string text = "Korvane Pruefprofil";
    Bytes desc = bytes_of("desc\0\0\0\0"sv);
    // The stored length counts the closing zero: 19 characters of text give 20.
    put_u32(desc, static_cast<std::uint32_t>(text.size() + 1), ByteOrder::Big);
    append(desc, text);
    desc.push_back(0);
    desc.resize(desc.size() + 4 + 4 + 2 + 1 + 67, 0);  // no Unicode, no ScriptCode description
    // The description starts at 144: the 128-byte header, 4 bytes of tag count and one 12-byte
    // entry.
    put_u32(icc, 144, ByteOrder::Big);
    // This is the size without padding: 8 + 4 + 19 + 1 + 78 = 110 bytes. The file then grows from
    // 254 to 256 bytes to end on a multiple of four.
    put_u32(icc, static_cast<std::uint32_t>(desc.size()), ByteOrder::Big);
    append(icc, desc);
    while (icc.size() % 4 != 0) icc.push_back(0);
    // The total can be written only after padding: 256 here, so the first four bytes become 00 00
    // 01 00.
    put_be32(icc, 0, static_cast<std::uint32_t>(icc.size()));
    // Four-character codes at fixed header offsets: no preferred engine, a display device, RGB
    // data, XYZ as the connection space, and the "acsp" mark by which a reader knows an ICC
    // profile.
    for (const auto& [at, text4] : {std::pair{4, "none"}, {12, "mntr"}, {16, "RGB "}, {20, "XYZ "}, {36, "acsp"}}) {
        for (int i = 0; i < 4; ++i) icc[at + i] = static_cast<std::uint8_t>(text4[i]);
    }
    put_be32(icc, 8, 0x02100000);  // version 2.1
    put_be32(icc, 68, 0x0000F6D6);  // the D50 illuminant
    put_be32(icc, 72, 0x00010000);
    put_be32(icc, 76, 0x0000D32D);
    return icc;
}

// The counterpart to icc_qt_rejects: Qt writes this profile itself, so its parser takes it back.
// The test checks that premise before relying on it.
Bytes icc_qt_accepts() {
    const QByteArray icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    return Bytes(icc.begin(), icc.end());
}

// Orientation 6 is deliberately not the default of 1, so a target that drops the tag or resets it
// is told apart from one that keeps it. The unit 2 means inches.
Bytes exif_tiff() {
    return TiffBuilder(ByteOrder::Big).resolution({72, 1}, {72, 1}, 2).shorts(274, {6}).build();
}

const std::string xmp_packet =
    "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
    "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' xmlns:dc='http://purl.org/dc/elements/1.1/' "
    "tiff:XResolution='72/1' tiff:YResolution='72/1' tiff:ResolutionUnit='2'>"
    "<dc:creator><rdf:Seq><rdf:li>Korvane</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF>"
    "</x:xmpmeta>\n<?xpacket end='w'?>";

// Record 1:0 version, 2:0 version, 2:25 keyword "Haus", 2:80 by-line "Mueller".
const Bytes iptc_records{0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04, 0x1C, 0x02, 0x19, 0x00, 0x04, 'H', 'a', 'u', 's',
                         0x1C, 0x02, 0x50, 0x00, 0x07, 'M',  'u',  'e',  'l',  'l',  'e',  'r'};

Bytes segment(std::uint8_t marker, const Bytes& payload) {
    // The length field covers its own two bytes but not the marker, so a 28-byte payload gives 00
    // 1E. It has 16 bits, so the payload may be at most 65533 bytes long.
    Bytes s{0xFF, marker, static_cast<std::uint8_t>((payload.size() + 2) >> 8), static_cast<std::uint8_t>(payload.size() + 2)};
    append(s, payload);
    return s;
}

// Qt's JPEG with the profiles as another program stores them, right after its JFIF.
Bytes jpeg_source(const QImage& image, const Bytes& icc) {
    // Counts on Qt's first header segment being the JFIF one. The segments after it are appended
    // behind the profiles, so tables and frame header still precede the scan.
    const JpegParts parts = split_jpeg(encode(image, "jpeg"));
    Bytes out{0xFF, 0xD8};
    append(out, parts.header.at(0).bytes);  // JFIF
    append(out, segment(0xE1, concat(bytes_of("Exif\0\0"sv), exif_tiff())));
    append(out, segment(0xE1, concat(bytes_of("http://ns.adobe.com/xap/1.0/\0"sv), bytes_of(xmp_packet))));
    // The two bytes after the name number the pieces: piece 1 of 1. The profile has to fit in one
    // segment, as nothing here splits it.
    append(out, segment(0xE2, concat(bytes_of("ICC_PROFILE\0\1\1"sv), icc)));
    // IPTC sits in a Photoshop resource list under the number 0x0404, not bare in the segment.
    append(out, segment(0xED, concat(bytes_of("Photoshop 3.0\0"sv), photoshop_resource(0x0404, iptc_records))));
    for (std::size_t i = 1; i < parts.header.size(); ++i) append(out, parts.header[i].bytes);
    append(out, parts.from_sos);
    return out;
}

Bytes png_chunk(std::string_view type, const Bytes& data) {
    // The builder begins each file with the 8-byte PNG signature; cutting it off leaves a lone
    // chunk that can be put into another file.
    const Bytes c = PngBuilder().chunk(type, data).build();
    return Bytes(c.begin() + 8, c.end());
}

// Qt's PNG with `chunks` right after IHDR.
Bytes png_with(const QImage& image, const std::vector<Bytes>& chunks) {
    const auto parts = split_png(encode(image, "png"));
    Bytes out = PngBuilder().build();  // the signature
    // IHDR must be the first chunk, and iCCP must come before the palette and the image data.
    // Inserting right behind IHDR meets both rules whatever else Qt wrote.
    append(out, parts.at(0).bytes);    // IHDR
    for (const Bytes& c : chunks) append(out, c);
    for (std::size_t i = 1; i < parts.size(); ++i) append(out, parts[i].bytes);
    return out;
}

// The standard chunks, and IPTC as ExifTool writes it: a Photoshop resource list in a
// compressed "Raw profile type iptc".
Bytes png_source(const QImage& image, const Bytes& icc) {
    const std::string iptc = raw_profile_text("IPTC profile", photoshop_resource(0x0404, iptc_records));
    // The zeros after each keyword belong to the chunk's layout. In iCCP and zTXt the first ends
    // the name and the second is the compression method. In iTXt the five are the end of the
    // keyword, the compression flag, the method, an empty language and an empty translated
    // keyword.
    return png_with(image, {png_chunk("iCCP", concat(bytes_of("Farbprofil\0\0"sv), deflate_bytes(icc))),
                            png_chunk("eXIf", exif_tiff()),
                            png_chunk("iTXt", concat(bytes_of("XML:com.adobe.xmp\0\0\0\0\0"sv), bytes_of(xmp_packet))),
                            png_chunk("zTXt", concat(bytes_of("Raw profile type iptc\0\0"sv), deflate_bytes(bytes_of(iptc))))});
}

// As ImageMagick writes them: every profile a raw one, the ICC profile in iCCP, the XMP
// compressed, the Exif with JPEG's "Exif\0\0" in front, IPTC as bare records.
Bytes png_imagemagick_source(const QImage& image, const Bytes& icc) {
    // The chunk type decides the prefix: zTXt needs a method byte after the keyword's zero and
    // deflated text, tEXt has just the zero and plain text. Only the XMP takes the compressed way.
    const auto text = [](std::string_view type, const std::string& value) {
        return png_chunk(type == "xmp" ? "zTXt" : "tEXt",
                         type == "xmp" ? concat(bytes_of("Raw profile type xmp\0\0"sv), deflate_bytes(bytes_of(value)))
                                       : concat(bytes_of("Raw profile type " + std::string(type) + '\0'), bytes_of(value)));
    };
    return png_with(image, {png_chunk("iCCP", concat(bytes_of("icc\0\0"sv), deflate_bytes(icc))),
                            text("exif", raw_profile_text("exif", concat(bytes_of("Exif\0\0"sv), exif_tiff()))),
                            text("iptc", raw_profile_text("iptc", iptc_records)),
                            text("xmp", raw_profile_text("xmp", bytes_of(xmp_packet)))});
}

// An uncompressed RGB TIFF whose IFD0 holds the profiles in their tags.
Bytes tiff_source(const QImage& image, const Bytes& icc) {
    // RGB888 gives three bytes per pixel in the order the TIFF declares with photometric 2 and
    // three samples of 8 bits.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    Bytes pixels;
    for (int y = 0; y < height; ++y) {
        const auto* line = rgb.constScanLine(y);
        // Copies width * 3 bytes and no more, since QImage may pad its scan lines to a multiple of
        // four and a TIFF strip has no such padding. The strip comes to 40 * 3 * 30 = 3600 bytes.
        pixels.insert(pixels.end(), line, line + width * 3);
    }
    // The strip's offset depends on the size of everything before it, which is known only after
    // building. The offset is a LONG of fixed size, so its value does not change the length.
    const auto build = [&](std::uint32_t strip_at) {
        return TiffBuilder(ByteOrder::Little).size(width, height).shorts(258, {8, 8, 8}).shorts(259, {1})
            .shorts(262, {2}).longs(273, {strip_at}).shorts(274, {6}).shorts(277, {3}).longs(278, {height})
            .longs(279, {static_cast<std::uint32_t>(pixels.size())}).resolution({72, 1}, {72, 1}, 2)
            .entry(700, tiff_type::Byte, static_cast<std::uint32_t>(xmp_packet.size()), bytes_of(xmp_packet))
            .entry(33723, tiff_type::Undefined, static_cast<std::uint32_t>(iptc_records.size()), iptc_records)
            .entry(34675, tiff_type::Undefined, static_cast<std::uint32_t>(icc.size()), icc)
            .build();
    };
    // The first build only measures; the second stores that length as the offset, which is exactly
    // where the pixels are appended.
    const auto size = static_cast<std::uint32_t>(build(0).size());
    return concat(build(size), pixels);
}

// Qt's WebP rebuilt as an extended file with ICCP, EXIF and XMP chunks.
Bytes webp_source(const QImage& image, const Bytes& icc) {
    const Bytes plain = encode(image, "webp");
    // Without a WebP plugin the encoder yields nothing usable. The empty result is the signal on
    // which the test skips; 20 bytes are the RIFF header and the first chunk's header, so the
    // reads below stay in range.
    if (plain.size() < 20) return {};
    const std::string type(plain.begin() + 12, plain.begin() + 16);
    const std::uint32_t size = *get_u32(plain, 16, ByteOrder::Little);
    // Takes the first chunk as the whole picture, so it counts on Qt writing the simple WebP form.
    // Its type is kept, as it tells lossy from lossless data.
    const Bytes frame(plain.begin() + 20, plain.begin() + 20 + size);
    // The flags add up to 0x2C, followed by three reserved bytes. Width and height are stored less
    // one in 24 bits, low byte first: 39 0 0 and 29 0 0. With one byte filled for each, neither
    // side may exceed 256.
    Bytes vp8x{0x20 | 0x08 | 0x04, 0, 0, 0, width - 1, 0, 0, height - 1, 0, 0};  // ICC, EXIF, XMP flags
    return WebpBuilder().chunk("VP8X", vp8x).chunk("ICCP", icc).chunk(type, frame).exif(exif_tiff())
        .chunk("XMP ", bytes_of(xmp_packet)).build();
}

// One kind of source. The make function receives the picture and the ICC profile and returns the
// file's bytes, or nothing when the format cannot be written on this machine.
struct CarryRow {
    std::string name;
    std::function<Bytes(const QImage&, const Bytes&)> make;
    QImage::Format format;
    // Chooses which profile goes into the source, and what the premise check and the description
    // check expect of it.
    bool qt_rejects_icc;
    bool has_iptc;  // WebP has no place for IPTC
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of a dump
// of its raw bytes.
void PrintTo(const CarryRow& row, std::ostream* os) { *os << row.name; }

class CarriesEveryProfile : public testing::TestWithParam<std::tuple<CarryRow, std::string>> {};

// Runs in two halves: the engine's own reading first, then ExifTool's. The second is an
// independent witness, since a mistake shared by the engine's writer and reader would cancel out
// in the first.
TEST_P(CarriesEveryProfile, IntoTheTarget) {
    const auto& [row, extension] = GetParam();
    const Bytes icc = row.qt_rejects_icc ? icc_qt_rejects() : icc_qt_accepts();
    // Should another Qt version judge one of the profiles differently, the row would no longer
    // test what its name says, so it stops here.
    ASSERT_EQ(QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(icc.data()),
                                                     static_cast<qsizetype>(icc.size()))).isValid(),
              !row.qt_rejects_icc)
        << "the fixture's premise";
    const Bytes source = row.make(pattern_image(width, height, row.format), icc);
    if (source.empty()) GTEST_SKIP() << "no WebP writer (Debian: qt6-image-formats-plugins)";
    TempDir dir;
    // The extension is the only thing handed over that tells the conversion which format to write.
    const auto target = dir.path() / ("neu" + extension);
    const auto failure = convert_to_300dpi(source, target);
    ASSERT_FALSE(failure.has_value()) << conversion_failure_text(*failure);
    const Bytes out = read_file(target);

    const auto read = read_profiles(out);
    ASSERT_TRUE(std::holds_alternative<Profiles>(read));
    const Profiles& p = std::get<Profiles>(read);
    // A missing profile fails here too, as an empty optional equals no value.
    EXPECT_EQ(p.icc, icc) << "byte for byte";
    ASSERT_TRUE(p.exif);
    const auto exif = TiffData::open(*p.exif);
    ASSERT_TRUE(exif);
    const Ifd ifd0 = std::get<Ifd>(exif->ifd(exif->first_ifd()));
    ASSERT_NE(ifd0.find(274), nullptr);
    EXPECT_EQ(exif->unsigned_value(*ifd0.find(274)), 6U);
    ASSERT_TRUE(p.xmp);
    const std::string xmp(p.xmp->begin(), p.xmp->end());
    // A PNG says it in centimetres, as its pHYs does, so ImageMagick reads 300 DPI (see XmpUnit).
    const bool in_cm = extension == ".png";
    // 300 dots per inch are 11811 per metre when rounded, hence 118.11 per centimetre, written as
    // 11811/100. The search is for exact text, so the quotes and the order of the two attributes
    // count as well.
    EXPECT_NE(xmp.find(in_cm ? "tiff:XResolution='11811/100' tiff:YResolution='11811/100'"
                             : "tiff:XResolution='300/1' tiff:YResolution='300/1'"),
              std::string::npos) << xmp;
    // The creator stands outside the rewritten attributes, so it shows that the rest of the packet
    // survived the edit.
    EXPECT_NE(xmp.find("<rdf:li>Korvane</rdf:li>"), std::string::npos);
    if (row.has_iptc) {
        EXPECT_EQ(p.iptc, iptc_records);
    }

    // Placed after the engine's checks so that they run on machines without ExifTool as well.
    if (!have_tool("exiftool")) GTEST_SKIP() << "exiftool is not installed (Debian: libimage-exiftool-perl)";
    EXPECT_EQ(exiftool_binary(target, "ICC_Profile"), std::string(icc.begin(), icc.end()));
    std::map<std::string, std::string> tags;
    for (const ExifToolValue& v : exiftool_tags(target)) {
        // A warning means ExifTool found the written file odd, even where every value reads
        // correctly.
        EXPECT_NE(v.group + ":" + v.tag, "ExifTool:Warning") << v.value;
        // The first value of a repeated tag stays. A tag that is absent reads as an empty string
        // through the lookups below, so it fails its comparison instead of throwing.
        tags.emplace(v.group + ":" + v.tag, v.value);
    }
    EXPECT_EQ(tags["IFD0:Orientation"], "6");
    if (row.qt_rejects_icc) {
        EXPECT_EQ(tags["ICC_Profile:ProfileDescription"], "Korvane Pruefprofil");
    } else {
        EXPECT_FALSE(tags["ICC_Profile:ProfileDescription"].empty());
    }
    EXPECT_EQ(tags["XMP-dc:Creator"], "Korvane");
    EXPECT_EQ(tags["XMP-tiff:XResolution"], in_cm ? "118.11" : "300");
    if (row.has_iptc) {
        EXPECT_EQ(tags["IPTC:Keywords"], "Haus");
        EXPECT_EQ(tags["IPTC:By-line"], "Mueller");
    }
    // Covers whatever resolution fields the target has, so one stale 72 in any group fails. Only
    // the XMP of a PNG may differ, being in centimetres.
    for (const ExifToolValue& v : exiftool_resolution_values(target)) {
        if (v.tag == "XResolution" || v.tag == "YResolution") {
            EXPECT_EQ(v.value, in_cm && v.group == "XMP-tiff" ? "118.11" : "300") << v.group;
        }
    }
}

// Crosses the seven sources with the targets: seven to JPEG, six to PNG and five to TIFF, 18 cases
// in all.
std::vector<std::tuple<CarryRow, std::string>> carry_rows() {
    const CarryRow rows[] = {
        {"JpegQtRejectsIcc", jpeg_source, QImage::Format_RGB32, true, true},
        {"JpegQtAcceptsIcc", jpeg_source, QImage::Format_RGB32, false, true},
        {"PngQtRejectsIcc", png_source, QImage::Format_RGB32, true, true},
        {"PngImageMagickStyle", png_imagemagick_source, QImage::Format_RGB32, false, true},
        {"TiffQtRejectsIcc", tiff_source, QImage::Format_RGB32, true, true},
        {"TiffQtAcceptsIcc", tiff_source, QImage::Format_RGB32, false, true},
        {"WebpQtRejectsIcc", webp_source, QImage::Format_RGB32, true, false},
    };
    std::vector<std::tuple<CarryRow, std::string>> all;
    for (const CarryRow& row : rows) {
        all.emplace_back(row, ".jpg");
        // PNG to PNG is the lossless retag, which leaves a raw XMP profile saying what it said.
        if (row.name != "PngImageMagickStyle") all.emplace_back(row, ".png");
        if (!row.name.starts_with("Tiff")) all.emplace_back(row, ".tif");
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Sources, CarriesEveryProfile, testing::ValuesIn(carry_rows()),
                         [](const testing::TestParamInfo<std::tuple<CarryRow, std::string>>& info) {
                             const std::string& to = std::get<1>(info.param);
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the extension with its dot is turned into a word.
                             return std::get<0>(info.param).name +
                                    (to == ".jpg" ? "_ToJpeg" : to == ".png" ? "_ToPng" : "_ToTiff");
                         });

// A plain TEST can share the fixture's name because the parameterised suite is registered as
// Sources/CarriesEveryProfile. A filter of CarriesEveryProfile.* therefore picks the plain tests
// alone.
TEST(CarriesEveryProfile, OfABmpAndAGif) {
    const Bytes icc = icc_qt_rejects();
    struct Row {
        const char* name;
        Bytes source;
        bool has_xmp;
    };
    // These sources come whole from fixture helpers and bring no Exif or IPTC expectations, so the
    // check is limited to ICC and, for the GIF, XMP.
    for (const Row& row : {Row{"BMP", bmp_with_icc(icc), false}, Row{"GIF", gif_with(icc, xmp_packet), true}}) {
        for (const std::string extension : {".png", ".jpg"}) {
            SCOPED_TRACE(std::string(row.name) + " to " + extension);
            // A new folder for each round, so no target from an earlier round can be read by
            // mistake.
            TempDir dir;
            const auto target = dir.path() / ("neu" + extension);
            const auto failure = convert_to_300dpi(row.source, target);
            ASSERT_FALSE(failure.has_value()) << conversion_failure_text(*failure);
            const auto read = read_profiles(read_file(target));
            ASSERT_TRUE(std::holds_alternative<Profiles>(read));
            const Profiles& p = std::get<Profiles>(read);
            EXPECT_EQ(p.icc, icc);
            if (row.has_xmp) {
                ASSERT_TRUE(p.xmp);
                EXPECT_NE(std::string(p.xmp->begin(), p.xmp->end())
                              .find(extension == ".png" ? "tiff:XResolution='11811/100'" : "tiff:XResolution='300/1'"),
                          std::string::npos);
            }
        }
    }
}

// Real files from Debian's packages that carry an ICC profile or XMP (libsixel-examples and
// afl++-doc come with scripts/deps test, Qt's documentation images with qt6-base-dev).
std::vector<std::filesystem::path> real_files_with_profiles() {
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"/usr/share/doc/libsixel-examples/examples/images", "/usr/share/doc/afl++-doc/afl/testcases/images",
                               "/usr/share/qt6/doc/global/template"}) {
        std::error_code error;
        // The overload with an error code does not throw, so a package that is not installed just
        // adds no files.
        if (!std::filesystem::is_directory(folder, error)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            const auto extension = entry.path().extension();
            // The comparison is case-sensitive and exact: .JPG and .jpeg files are passed over.
            if (!entry.is_regular_file() || (extension != ".png" && extension != ".jpg")) continue;
            const auto read = read_profiles(read_file(entry.path()));
            const auto* p = std::get_if<Profiles>(&read);
            // A file the engine cannot read gives a null pointer and is left out. Any one of ICC,
            // XMP or IPTC is enough to be taken.
            if (p != nullptr && (p->icc || p->xmp || p->iptc)) files.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting keeps the test's output the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// ExifTool's tags of `groups` in `file`, "group:tag" to value.
std::map<std::string, std::string> tags_in(const std::filesystem::path& file, const std::vector<std::string>& groups) {
    std::map<std::string, std::string> tags;
    for (const ExifToolValue& v : exiftool_tags(file)) {
        for (const std::string& g : groups) {
            // Matching by prefix lets "XMP" take in ExifTool's subgroups such as XMP-dc and
            // XMP-tiff.
            if (v.group.starts_with(g)) tags.emplace(v.group + ":" + v.tag, v.value);
        }
    }
    return tags;
}

TEST(CarriesEveryProfile, OfRealFilesAsExifToolReadsThem) {
    if (!have_tool("exiftool")) GTEST_SKIP() << "exiftool is not installed (Debian: libimage-exiftool-perl)";
    const auto files = real_files_with_profiles();
    if (files.empty()) GTEST_SKIP() << "no real file with a profile (scripts/deps test installs some)";
    int converted = 0;
    for (const auto& file : files) {
        const Bytes source = read_file(file);
        // Always the other format, so the picture has to be encoded anew and the profiles carried
        // over, not left in place.
        const std::string other = file.extension() == ".png" ? ".jpg" : ".png";
        TempDir dir;
        const auto target = dir.path() / ("neu" + other);
        const auto failure = convert_to_300dpi(source, target);
        if (failure) {
            // What JPEG cannot hold (alpha, a palette) is the pixels' refusal; a profile's
            // would name the profile.
            EXPECT_TRUE(failure->error == ConversionError::JpegCannotHoldTransparency ||
                        failure->error == ConversionError::JpegCannotHoldPalette)
                << file << ": " << conversion_failure_text(*failure);
            continue;
        }
        ++converted;
        SCOPED_TRACE(file.string() + " to " + other);
        // Comparing the two answers also covers files without an ICC profile: the target must not
        // gain one.
        EXPECT_EQ(exiftool_binary(target, "ICC_Profile"), exiftool_binary(file, "ICC_Profile"));
        // Every XMP and IPTC value as it was, but the resolution, which says 300 now.
        auto before = tags_in(file, {"XMP", "IPTC"}), after = tags_in(target, {"XMP", "IPTC"});
        // The resolution fields are removed from both sides, because the conversion may change,
        // add or restate them in another unit. Erasing an absent key does nothing.
        for (auto* tags : {&before, &after}) {
            tags->erase("XMP-tiff:XResolution");
            tags->erase("XMP-tiff:YResolution");
            tags->erase("XMP-tiff:ResolutionUnit");
        }
        EXPECT_EQ(after, before);
        for (const ExifToolValue& v : exiftool_resolution_values(target)) {
            if (v.tag == "XResolution" || v.tag == "YResolution") {
                EXPECT_EQ(v.value, "300") << v.group;
            }
        }
    }
    std::cout << converted << " of " << files.size() << " real files with profiles converted\n";
    // Refusals are accepted one by one above, so without this a run in which every file was
    // refused would pass having compared nothing.
    EXPECT_GT(converted, 0);
}

}  // namespace
}  // namespace korvane::test
