// Real JPEG and PNG files, converted losslessly: the pixels' bytes come through unchanged,
// and the engine, ExifTool and ImageMagick all read 300 DPI from every field.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/conversion/conversion.hpp"
#include "core/formats/colour_model.hpp"
#include "core/formats/png_chunks.hpp"
#include "core/measure/analysis.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_access.hpp"
#include "tests/write/file_layout.hpp"
#include "tests/support/peer_tools.hpp"
#include "tests/write/qt/qt_images.hpp"
#include "tests/write/retag_expectations.hpp"

namespace korvane::test {
namespace {

constexpr int width = 48, height = 32;

QImage rgb() { return pattern_image(width, height, QImage::Format_RGB32); }

// The builder must hold header segments only, since the result is spliced in ahead of a real
// file's tables.
Bytes segment_of(const JpegBuilder& b) {
    const Bytes all = b.build();
    return Bytes(all.begin() + 2, all.end());  // without SOI
}

constexpr std::string_view xmp_packet =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:XResolution=\"72/1\" tiff:YResolution=\"72/1\" "
    "tiff:ResolutionUnit=\"2\"/></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

// The same with elements, as ExifTool writes it; ImageMagick takes the unit from these.
constexpr std::string_view xmp_elements =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/'>"
    "<tiff:ResolutionUnit>2</tiff:ResolutionUnit><tiff:XResolution>72/1</tiff:XResolution>"
    "<tiff:YResolution>72/1</tiff:YResolution></rdf:Description></rdf:RDF></x:xmpmeta>";

// The 29 counts the zero that ends the identifier; without it the payload would not be recognised
// as XMP.
Bytes xmp_segment() {
    Bytes p = bytes_of(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29));
    append(p, xmp_packet);
    return segment_of(JpegBuilder().segment(0xE1, p));
}

// The transform byte comes last in the twelve-byte payload and tells decoders how the colours are
// stored; 1 means YCbCr, which is what Qt's colour JPEGs hold.
Bytes adobe_segment(std::uint8_t transform) {
    Bytes p = bytes_of("Adobe");
    append(p, Bytes{0, 100, 0, 0, 0, 0, transform});
    return segment_of(JpegBuilder().segment(0xEE, p));
}

Bytes exif_segment(const Bytes& tiff) { return segment_of(JpegBuilder().exif(tiff)); }

// Qt's JPEG with its JFIF replaced by `segments` (or kept, when `keep_jfif`).
Bytes qt_jpeg(const QImage& image, const std::vector<Bytes>& segments, bool keep_jfif, bool progressive = false) {
    // Takes the encoded file apart and joins it again: SOI, the JFIF if kept, the new segments,
    // the other header parts, then everything from the SOS on as it was. The scan is never encoded
    // a second time.
    const JpegParts parts = split_jpeg(encode(image, "jpeg", progressive));
    Bytes out{0xFF, 0xD8};
    for (const Part& p : parts.header) {
        // Written in a pass of its own because a JFIF belongs directly behind the SOI, before the
        // inserted segments.
        if (p.name == "APP0 JFIF" && keep_jfif) append(out, p.bytes);
    }
    for (const Bytes& s : segments) append(out, s);
    for (const Part& p : parts.header) {
        if (p.name != "APP0 JFIF") append(out, p.bytes);
    }
    append(out, parts.from_sos);
    return out;
}

// Qt's PNG with `extra` chunks inserted before the first IDAT and `after` after the last.
Bytes qt_png(const QImage& image, bool keep_phys, const std::vector<Part>& extra = {},
             const std::vector<Part>& after = {}) {
    const auto parts = split_png(encode(image, "png"));
    Bytes out(std::begin(png_signature), std::end(png_signature));
    // Qt may split the image data over several IDAT chunks, which must stay adjacent, so `extra`
    // goes in just once, before the first.
    bool inserted = false;
    for (const Part& p : parts) {
        if (p.name == "pHYs" && !keep_phys) continue;
        if (p.name == "IDAT" && !inserted) {
            for (const Part& e : extra) append(out, e.bytes);
            inserted = true;
        }
        // Writing `after` in front of IEND puts it behind the last IDAT, where readers that stop
        // at the image data would miss it.
        if (p.name == "IEND") {
            for (const Part& e : after) append(out, e.bytes);
        }
        append(out, p.bytes);
    }
    return out;
}

// Lets the builder work out length and CRC, then cuts off the eight signature bytes it writes
// first, leaving the chunk alone.
Part chunk(std::string_view type, const Bytes& data) {
    const Bytes all = PngBuilder().chunk(type, data).build();
    return {std::string(type), Bytes(all.begin() + 8, all.end())};
}

Bytes exif_72(ByteOrder order = ByteOrder::Big) {
    return TiffBuilder(order).resolution({72, 1}, {72, 1}, 2).shorts(0x0112, {1}).build();
}

// An Adam7-interlaced RGB PNG, which Qt's writer never makes: each pass's rows, filter
// type 0, deflated with zlib (qCompress's stream after its 4-byte length).
Bytes interlaced_png() {
    const QImage image = pattern_image(width, height, QImage::Format_RGB888);
    struct Pass { int x0, y0, dx, dy; };
    // Start and step of each Adam7 pass, in the order a decoder expects them. At 48 x 32 the first
    // pass holds 6 x 4 pixels and the last 48 x 16.
    const Pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    QByteArray raw;
    for (const Pass& p : passes) {
        // A pass without pixels has no rows in the stream, not even filter bytes. At the present
        // size every pass has some; a picture narrower than five pixels would lack the second.
        if (p.x0 >= width || p.y0 >= height) continue;
        for (int y = p.y0; y < height; y += p.dy) {
            raw.append('\0');
            for (int x = p.x0; x < width; x += p.dx) {
                const QRgb c = image.pixel(x, y);
                raw.append(static_cast<char>(qRed(c)));
                raw.append(static_cast<char>(qGreen(c)));
                raw.append(static_cast<char>(qBlue(c)));
            }
        }
    }
    // The raw data is 4668 bytes: 1536 pixels of three bytes and one filter byte for each of the
    // 60 rows of the seven passes.
    const QByteArray z = qCompress(raw, 9).mid(4);
    Bytes ihdr;
    put_u32(ihdr, width, ByteOrder::Big);
    put_u32(ihdr, height, ByteOrder::Big);
    // Depth 8, colour type 2 (RGB), then compression and filter method 0, and 1 for Adam7. This
    // last byte must agree with the pass order above.
    append(ihdr, Bytes{8, 2, 0, 0, 1});
    return PngBuilder().chunk("IHDR", ihdr).phys(2835, 2835, 1).chunk("IDAT", Bytes(z.begin(), z.end())).iend().build();
}

// A CMYK JPEG (Adobe APP14, four components) as ImageMagick writes it; Qt writes none.
Bytes cmyk_jpeg() {
    // The directory is only needed while ImageMagick runs; the JPEG is read into memory before it
    // goes out of scope.
    TempDir dir;
    const auto png = dir.write("rgb.png", encode(rgb(), "png"));
    const auto jpg = dir.path() / "cmyk.jpg";
    // An empty result stands for a command that failed, and the test turns it into a skip for this
    // source.
    if (!run_command("convert-im6.q16 '" + png.string() + "' -colorspace CMYK -density 72 -units PixelsPerInch '" +
                     jpg.string() + "'")) {
        return {};
    }
    return read_file(jpg);
}

// One chunk made by the builder (a text chunk, say), as a part to insert.
Part built_chunk(const PngBuilder& builder) {
    // Drops the signature as chunk() does. The name is a mere label here, since qt_png() uses only
    // the bytes of the parts it inserts.
    const Bytes all = builder.build();
    return {"text", Bytes(all.begin() + 8, all.end())};
}

// A raw profile in a text chunk holds the whole APP1 payload, with the six-byte Exif identifier in
// front; an eXIf chunk holds the bare TIFF data.
Bytes exif_app1(const Bytes& tiff) { return concat(bytes_of(std::string_view("Exif\0\0", 6)), tiff); }

// What ImageMagick makes of a JPEG with Exif and XMP at 72 DPI: pHYs 2834 per metre
// before the image data, the XMP as a compressed "Raw profile type xmp", eXIf and its
// "tiff:" properties after it.
Bytes imagemagick_png() {
    TempDir dir;
    // The source carries the resolution in JFIF, Exif and XMP, so that ImageMagick has each of
    // them to pass on to the PNG.
    const auto jpg = dir.write("quelle.jpg", qt_jpeg(rgb(), {exif_segment(exif_72()), xmp_segment()}, true));
    const auto png = dir.path() / "magick.png";
    if (!run_command("convert-im6.q16 '" + jpg.string() + "' -density 72 -units PixelsPerInch '" + png.string() + "'"))
        return {};
    return read_file(png);
}

// One source file and what must be found after its conversion. The name is more than a label: the
// test compares it to single out the CMYK, Adobe and ImageMagick rows, so renaming one means
// changing the test too.
struct PeerRow {
    std::string name;
    // A function and not the bytes, so the file is encoded when its own test runs and not while
    // the tests are being registered.
    std::function<Bytes()> make;
    std::string extension;
    std::set<std::string> groups;  // ExifTool groups that must report 300
};

// GoogleTest finds this overload by the argument's type and prints the name for a failing row.
void PrintTo(const PeerRow& row, std::ostream* os) { *os << row.name; }


// The groups also record what the conversion adds: a JPEG without any resolution must gain a JFIF,
// one with Exif alone gets a JFIF beside it, and one with an Adobe APP14 but no JFIF gets an Exif
// IFD0 instead. Likewise a PNG without pHYs must gain one.
std::vector<PeerRow> rows() {
    return {
        {"JpegJfifOnly", [] { return qt_jpeg(rgb(), {}, true); }, ".jpg", {"JFIF"}},
        {"JpegExifOnly", [] { return qt_jpeg(rgb(), {exif_segment(exif_72())}, false); }, ".jpg", {"JFIF", "IFD0"}},
        {"JpegExifWithoutResolution",
         [] { return qt_jpeg(rgb(), {exif_segment(TiffBuilder().shorts(0x0112, {1}).ascii(0x010F, "K").build())}, false); },
         ".jpg", {"JFIF", "IFD0"}},
        {"JpegAllThreeDisagree",
         [] {
             // Photoshop stores 16.16 fixed point, hence the shift: 150 becomes 150 * 65536. Exif
             // says 72 and Photoshop 150 by 200, and all of them must end at 300.
             return qt_jpeg(rgb(), {exif_segment(exif_72(ByteOrder::Little)),
                                    segment_of(JpegBuilder().photoshop(150U << 16, 200U << 16))}, true);
         },
         ".jpg", {"JFIF", "IFD0", "Photoshop"}},
        {"JpegPhotoshop", [] { return qt_jpeg(rgb(), {segment_of(JpegBuilder().photoshop(72U << 16, 72U << 16))}, false); },
         ".jpeg", {"JFIF", "Photoshop"}},
        {"JpegXmp", [] { return qt_jpeg(rgb(), {xmp_segment()}, true); }, ".JPG", {"JFIF", "XMP-tiff"}},
        {"JpegAdobeApp14", [] { return qt_jpeg(rgb(), {adobe_segment(1)}, false); }, ".jpg", {"IFD0"}},
        {"JpegNone", [] { return qt_jpeg(rgb(), {}, false); }, ".jpg", {"JFIF"}},
        {"JpegProgressive", [] { return qt_jpeg(rgb(), {}, true, true); }, ".jpg", {"JFIF"}},
        {"JpegGrey", [] { return qt_jpeg(pattern_image(width, height, QImage::Format_Grayscale8), {}, true); }, ".jpg",
         {"JFIF"}},
        {"JpegCmyk", cmyk_jpeg, ".jpg", {"JFIF"}},  // ImageMagick writes a JFIF beside the APP14
        {"PngWithPhys", [] { return qt_png(rgb(), true); }, ".png", {"PNG-pHYs"}},
        {"PngWithoutPhys", [] { return qt_png(rgb(), false); }, ".png", {"PNG-pHYs"}},
        {"PngPhysAfterIdat",
         [] { return qt_png(rgb(), false, {}, {chunk("pHYs", Bytes{0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1})}); }, ".png",
         {"PNG-pHYs"}},
        {"PngWithExif", [] { return qt_png(rgb(), true, {chunk("eXIf", exif_72())}); }, ".png", {"PNG-pHYs", "IFD0"}},
        {"PngPalette", [] { return qt_png(pattern_image(width, height, QImage::Format_Indexed8), true); }, ".png",
         {"PNG-pHYs"}},
        {"PngRgba", [] { return qt_png(pattern_image(width, height, QImage::Format_ARGB32), true); }, ".png",
         {"PNG-pHYs"}},
        {"Png16Bit", [] { return qt_png(pattern_image(width, height, QImage::Format_RGBA64), true); }, ".png",
         {"PNG-pHYs"}},
        {"PngInterlaced", interlaced_png, ".png", {"PNG-pHYs"}},
        {"PngXmp",
         [] {
             // The keyword's 17 characters and five zeros make 22: the keyword's end, the
             // compression flag and method, and an empty language tag and translated keyword.
             Bytes d = bytes_of(std::string_view("XML:com.adobe.xmp\0\0\0\0\0", 22));
             append(d, xmp_packet);
             return qt_png(rgb(), true, {chunk("iTXt", d)});
         },
         ".png", {"PNG-pHYs", "XMP-tiff"}},
        // Exif and XMP in text chunks, as ImageMagick and GIMP write them.
        {"PngRawProfiles",
         [] {
             using Text = PngBuilder::Text;
             // Three profiles stand before the image data and one behind it, mixing plain and
             // compressed text, both byte orders and both XMP forms, so a conversion that stops at
             // the first copy fails here.
             return qt_png(rgb(), true,
                           {built_chunk(PngBuilder().raw_profile(Text::zTXt, "exif", exif_app1(exif_72()))),
                            built_chunk(PngBuilder().raw_profile(Text::tEXt, "APP1", exif_app1(exif_72(ByteOrder::Little)))),
                            built_chunk(PngBuilder().text(Text::iTXt_compressed, "XML:com.adobe.xmp", xmp_packet))},
                           {built_chunk(PngBuilder().raw_profile(Text::zTXt, "xmp", bytes_of(xmp_elements)))});
         },
         ".png", {"PNG-pHYs", "IFD0", "XMP-tiff"}},
        {"PngExifAfterIdat", [] { return qt_png(rgb(), false, {}, {chunk("eXIf", exif_72())}); }, ".png",
         {"PNG-pHYs", "IFD0"}},
        {"PngByImageMagick", imagemagick_png, ".png", {"PNG-pHYs", "IFD0", "XMP-tiff"}},
    };
}

// ImageMagick stores 72 DPI as 2834 per metre (it cuts 2834.6 off), which reads as 72.
TEST(ImageMagickPng, WithDensity72ReadsAs72) {
    // 2834 * 0.0254 is 71.98, so the engine must round to report 72, while the stored text still
    // shows the 2834.
    const Bytes png = imagemagick_png();
    if (png.empty()) GTEST_SKIP() << "ImageMagick's convert-im6.q16 is not installed";
    const auto analysed = analyse_bytes(png);
    ASSERT_TRUE(std::holds_alternative<Analysis>(analysed));
    const auto& a = std::get<Analysis>(analysed);
    EXPECT_EQ(a.x_dpi, (Dpi{72, true}));
    EXPECT_EQ(a.y_dpi, (Dpi{72, true}));
    // Has to be an ASSERT, because front() on an empty list is undefined.
    ASSERT_FALSE(a.info.fields.empty());
    EXPECT_EQ(a.info.fields.front().kind, FieldKind::PngPhys);
    EXPECT_EQ(a.info.fields.front().stored, "2834 x 2834 pro Meter");
}

class LosslessPeers : public testing::TestWithParam<PeerRow> {};

// Checks run from the engine outwards: its own reading of the result, the untouched bytes, the
// decoded pixels, then ExifTool and ImageMagick. A skip ends the test where it stands, so the
// tools come last and a machine without them still runs everything before.
TEST_P(LosslessPeers, EveryReaderFinds300AndThePixelBytesAreUnchanged) {
    const PeerRow& row = GetParam();
    const Bytes source = row.make();
    // Only the two sources that ImageMagick makes may be empty; for any other row the assertion
    // below fails.
    if (source.empty() && (row.name == "JpegCmyk" || row.name == "PngByImageMagick")) {
        GTEST_SKIP() << "ImageMagick's convert-im6.q16, which makes this source, is not installed";
    }
    ASSERT_FALSE(source.empty());
    if (row.name == "JpegCmyk") {
        // Guards the row itself: had ImageMagick written RGB, the test would pass without ever
        // touching a four-component file.
        ASSERT_TRUE(stores_cmyk(source)) << "the source is not CMYK";
    }
    TempDir dir;
    // The extension is used as the row spells it, so .jpeg and .JPG go through the converter as
    // well.
    const auto target = dir.path() / ("out" + row.extension);
    const auto failure = convert_to_300dpi(source, target);
    ASSERT_FALSE(failure.has_value()) << conversion_failure_text(*failure);
    const Bytes out = read_file(target);

    expect_reads_300_whole(out, width, height);
    if (row.extension == ".png") {
        const auto before = split_png(source), after = split_png(out);
        // The parts that hold a resolution are left out on both sides, as they are meant to
        // change; what remains must be equal.
        EXPECT_EQ(without_resolution_parts(after), without_resolution_parts(before));
    } else {
        const auto before = split_jpeg(source), after = split_jpeg(out);
        // Everything from the SOS on must be the same bytes, which a decode and new encode would
        // not give.
        EXPECT_EQ(after.from_sos, before.from_sos);
        EXPECT_EQ(without_resolution_parts(after.header), without_resolution_parts(before.header));
    }
    // Equal scan bytes could still decode differently if a table or a colour marker had changed,
    // so the decoded pictures are compared too.
    EXPECT_EQ(decode(out), decode(source)) << "the pixels changed";

    if (!have_tool("exiftool")) {
        GTEST_SKIP() << "exiftool is not installed (Debian: libimage-exiftool-perl)";
    }
    // Collects the groups that gave a density. Without it a file in which ExifTool finds nothing
    // would pass, as the loop would have nothing to check.
    std::set<std::string> groups;
    for (const ExifToolValue& v : exiftool_resolution_values(target)) {
        SCOPED_TRACE(v.group + ":" + v.tag + " = " + v.value);
        // A PNG's XMP says 300 DPI in centimetres, the unit of its pHYs (ImageMagick reads
        // the unit from there and the density from pHYs).
        const bool png_xmp = row.extension == ".png" && v.group == "XMP-tiff";
        if (v.tag == "XResolution" || v.tag == "YResolution") {
            EXPECT_EQ(v.value, png_xmp ? "118.11" : "300");
            groups.insert(v.group);
        } else if (v.tag == "ResolutionUnit" && png_xmp) {
            EXPECT_EQ(v.value, "3") << "centimetres";
        } else if (v.tag == "PixelsPerUnitX" || v.tag == "PixelsPerUnitY") {
            EXPECT_EQ(v.value, "11811");
            groups.insert(v.group);
        } else if (v.tag == "ResolutionUnit") {
            // JFIF numbers its units differently from TIFF: inches are 1 there and 2 in Exif, XMP
            // and Photoshop.
            EXPECT_EQ(v.value, v.group == "JFIF" ? "1" : "2") << "inches";
        } else {
            EXPECT_EQ(v.value, "1") << "per inch / per metre";  // PixelUnits, DisplayedUnits
        }
    }
    for (const std::string& g : row.groups) {
        EXPECT_TRUE(groups.count(g)) << "ExifTool reports no resolution in " << g;
    }
    if (row.name == "JpegAdobeApp14") {
        // The row's groups only say what must be present, so the absence of a JFIF needs its own
        // check.
        EXPECT_FALSE(groups.count("JFIF")) << "no JFIF in an Adobe file";
    }

    if (!have_tool("identify")) {
        GTEST_SKIP() << "ImageMagick's identify is not installed (Debian: imagemagick)";
    }
    // 118.11 * 2.54 is 299.9994, which is why both axes are compared with a tolerance of 0.001 and
    // not for equality.
    const auto dpi = imagemagick_dpi(target);
    ASSERT_TRUE(dpi.has_value()) << "ImageMagick reads no resolution";
    // PNG holds 11811 per metre, which ImageMagick shows as 118.11 per cm.
    EXPECT_NEAR(dpi->first, 300.0, 0.001);
    EXPECT_NEAR(dpi->second, 300.0, 0.001);
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Sources, LosslessPeers, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<PeerRow>& info) { return info.param.name; });

}  // namespace
}  // namespace korvane::test
