// Every copy of the resolution a reader can show says 300 DPI after a conversion, lossless
// or re-encoded: ExifTool's -a -G1 -*Resolution* lists each one (JFIF, IFD0, IFD1 of any
// numeric type, Photoshop, XMP-tiff and XMP-exif in attribute and element form under any
// prefix, PNG text properties; Photoshop's block carried into a re-encoded file too) and
// none says the old 72.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "core/conversion/conversion.hpp"
#include "core/formats/png_chunks.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_access.hpp"
#include "tests/write/file_layout.hpp"
#include "tests/support/peer_tools.hpp"
#include "tests/write/qt/qt_images.hpp"

namespace korvane::test {
namespace {

constexpr int width = 40, height = 24;

Bytes segment_of(const JpegBuilder& b) {
    const Bytes all = b.build();
    return Bytes(all.begin() + 2, all.end());  // without SOI
}

Bytes slong(std::int32_t v, ByteOrder order) {
    Bytes b;
    put_u32(b, static_cast<std::uint32_t>(v), order);
    return b;
}

// IFD0 and the thumbnail's IFD1 at 72 DPI, as gThumb (SLONG) or darktable (SRATIONAL in
// IFD0) writes them.
Bytes signed_exif(ByteOrder order, bool srational) {
    TiffBuilder b(order);
    if (srational) {
        const Bytes r = concat(slong(72, order), slong(1, order));
        b.entry(tiff_tag::XResolution, tiff_type::SRational, 1, r).entry(tiff_tag::YResolution, tiff_type::SRational, 1, r);
    } else {
        b.entry(tiff_tag::XResolution, tiff_type::SLong, 1, slong(72, order))
            .entry(tiff_tag::YResolution, tiff_type::SLong, 1, slong(72, order));
    }
    b.entry(tiff_tag::ResolutionUnit, tiff_type::SLong, 1, slong(2, order)).shorts(0x0112, {1}).next_ifd();
    return b.entry(tiff_tag::XResolution, tiff_type::SLong, 1, slong(72, order))
        .entry(tiff_tag::YResolution, tiff_type::SLong, 1, slong(72, order))
        .shorts(tiff_tag::ResolutionUnit, {2})
        .shorts(0x0103, {6})
        .build();
}

// The TIFF properties as attributes, the Exif ones as elements under another prefix.
constexpr std::string_view xmp_packet =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:XResolution='72/1' "
    "tiff:YResolution='72/1' tiff:ResolutionUnit='2'/>"
    "<rdf:Description rdf:about='' xmlns:ex='http://ns.adobe.com/exif/1.0/'>"
    "<ex:XResolution>72/1</ex:XResolution><ex:YResolution>72/1</ex:YResolution>"
    "<ex:ResolutionUnit>2</ex:ResolutionUnit></rdf:Description>"
    "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

// Exif's properties as attributes, without a unit (readers take them per inch).
constexpr std::string_view xmp_without_unit =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description rdf:about='' xmlns:exif='http://ns.adobe.com/exif/1.0/' exif:XResolution='72/1' "
    "exif:YResolution='72/1'/></rdf:RDF></x:xmpmeta>";

Bytes xmp_app1(std::string_view packet) {
    return segment_of(JpegBuilder().segment(0xE1, concat(bytes_of(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29)),
                                                         bytes_of(packet))));
}

// Qt's JPEG at 72 DPI with `segments` after its JFIF.
Bytes jpeg_with(const std::vector<Bytes>& segments) {
    const JpegParts parts = split_jpeg(encode(pattern_image(width, height, QImage::Format_RGB32), "jpeg"));
    Bytes out{0xFF, 0xD8};
    for (const Part& p : parts.header)
        if (p.name == "APP0 JFIF") append(out, p.bytes);
    for (const Bytes& s : segments) append(out, s);
    for (const Part& p : parts.header)
        if (p.name != "APP0 JFIF") append(out, p.bytes);
    append(out, parts.from_sos);
    return out;
}

Part built_chunk(const PngBuilder& builder) {
    const Bytes all = builder.build();
    return {"", Bytes(all.begin() + 8, all.end())};
}

// Qt's PNG at 72 DPI with `chunks` before its first IDAT.
Bytes png_with(const std::vector<Part>& chunks) {
    const auto parts = split_png(encode(pattern_image(width, height, QImage::Format_RGB32), "png"));
    Bytes out(std::begin(png_signature), std::end(png_signature));
    bool inserted = false;
    for (const Part& p : parts) {
        if (p.name == "IDAT" && !inserted) {
            for (const Part& c : chunks) append(out, c.bytes);
            inserted = true;
        }
        append(out, p.bytes);
    }
    return out;
}

Bytes gthumb_jpeg() {
    return jpeg_with({segment_of(JpegBuilder().exif(signed_exif(ByteOrder::Little, false))), xmp_app1(xmp_packet),
                      segment_of(JpegBuilder().photoshop(72U << 16, 72U << 16))});
}

Bytes darktable_jpeg() {
    return jpeg_with({segment_of(JpegBuilder().exif(signed_exif(ByteOrder::Big, true))), xmp_app1(xmp_without_unit)});
}

Bytes png_with_every_copy() {
    using Text = PngBuilder::Text;
    const Bytes exif_app1 = concat(bytes_of(std::string_view("Exif\0\0", 6)), signed_exif(ByteOrder::Little, false));
    return png_with({built_chunk(PngBuilder().exif(signed_exif(ByteOrder::Big, true))),
                     built_chunk(PngBuilder().raw_profile(Text::zTXt, "APP1", exif_app1)),
                     built_chunk(PngBuilder().raw_profile(Text::zTXt, "8bim",
                                                          photoshop_resource(0x03ED, photoshop_resolution_info(72U << 16, 72U << 16)))),
                     built_chunk(PngBuilder().text(Text::iTXt, "XML:com.adobe.xmp", xmp_packet)),
                     built_chunk(PngBuilder().raw_profile(Text::zTXt, "xmp", bytes_of(xmp_without_unit))),
                     built_chunk(PngBuilder().text(Text::tEXt, "tiff:XResolution", "72/1")),
                     built_chunk(PngBuilder().text(Text::tEXt, "tiff:YResolution", "72/1")),
                     built_chunk(PngBuilder().text(Text::tEXt, "tiff:ResolutionUnit", "2"))});
}

// A number as ExifTool's -n shows it: "300", "118.11", "11811/100".
double number(const std::string& text) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) return std::stod(text);
    return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

// What one copy (an ExifTool group) says: its axes and its unit.
struct Copy {
    std::vector<double> axes;
    std::string unit;
};

// Every copy of the resolution ExifTool shows in `file`, by group; a PNG's text properties
// ("TiffXResolution") count as their group's.
std::map<std::string, Copy> copies(const std::filesystem::path& file) {
    std::map<std::string, std::vector<Copy>> seen;
    const auto out = run_command("exiftool -a -G1 -n -s -*Resolution* '" + file.string() + "'");
    EXPECT_TRUE(out.has_value()) << "exiftool failed on " << file;
    std::istringstream lines(out.value_or(""));
    std::string line;
    std::size_t count = 0;
    while (std::getline(lines, line)) {
        const auto close = line.find(']'), colon = line.find(" : ");
        if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
        std::string group = line.substr(1, close - 1);
        std::istringstream tag_in(line.substr(close + 1, colon - close - 1));
        std::string tag;
        tag_in >> tag;
        const std::string value = line.substr(colon + 3);
        if (tag.rfind("Tiff", 0) == 0 || tag.rfind("Exif", 0) == 0) {
            group += ':';
            group.append(tag, 0, 4);
            tag.erase(0, 4);
        }
        // -a shows each copy of a group: a value its last one already has starts the next.
        const bool unit = tag == "ResolutionUnit";
        auto& instances = seen[group];
        if (instances.empty() || (unit ? !instances.back().unit.empty() : instances.back().axes.size() == 2)) {
            instances.emplace_back();
        }
        if (unit) instances.back().unit = value;
        else instances.back().axes.push_back(number(value));
        ++count;
    }
    EXPECT_GT(count, 0U) << "ExifTool shows no resolution in " << file;
    std::map<std::string, Copy> found;
    for (const auto& [group, instances] : seen)
        for (std::size_t i = 0; i < instances.size(); ++i) found[i == 0 ? group : group + "#" + std::to_string(i + 1)] = instances[i];
    return found;
}

struct CopyRow {
    std::string name;
    Bytes (*source)();
    std::string extension;
    std::set<std::string> groups;  // the copies that must stand in the written file
};

void PrintTo(const CopyRow& row, std::ostream* os) { *os << row.name; }

std::vector<CopyRow> copy_rows() {
    return {
        {"GThumbJpegLossless", gthumb_jpeg, ".jpg", {"JFIF", "IFD0", "IFD1", "Photoshop", "XMP-tiff", "XMP-exif"}},
        {"GThumbJpegToPng", gthumb_jpeg, ".png", {"IFD0", "IFD1", "Photoshop", "XMP-tiff", "XMP-exif"}},
        {"DarktableJpegLossless", darktable_jpeg, ".jpg", {"JFIF", "IFD0", "IFD1", "XMP-exif"}},
        {"DarktableJpegToPng", darktable_jpeg, ".png", {"IFD0", "IFD1", "XMP-exif"}},
        {"PngLossless", png_with_every_copy, ".png", {"IFD0", "IFD1", "Photoshop", "XMP-tiff", "XMP-exif", "PNG:Tiff"}},
        {"PngToJpeg", png_with_every_copy, ".jpg", {"JFIF", "IFD0", "IFD1", "Photoshop", "XMP-tiff", "XMP-exif"}},
    };
}

class EveryCopyPeers : public testing::TestWithParam<CopyRow> {};

TEST_P(EveryCopyPeers, ExifToolShows300InEveryCopy) {
    if (!have_tool("exiftool")) GTEST_SKIP() << "exiftool is not installed (Debian: libimage-exiftool-perl)";
    const CopyRow& row = GetParam();
    TempDir dir;
    const auto source = dir.write(std::string("quelle") + (row.source == png_with_every_copy ? ".png" : ".jpg"), row.source());
    for (const auto& [group, copy] : copies(source)) {
        for (const double axis : copy.axes) EXPECT_NEAR(axis, 72, 1e-9) << "the source's " << group;
    }
    const auto target = dir.path() / ("ziel" + row.extension);
    const auto failure = convert_to_300dpi(read_file(source), target);
    ASSERT_FALSE(failure.has_value()) << conversion_failure_text(*failure);

    const auto written = copies(target);
    for (const auto& [group, copy] : written) {
        SCOPED_TRACE(group);
        ASSERT_EQ(copy.axes.size(), 2U);
        // A PNG's XMP and text properties say it per centimetre, as its pHYs does (11811/100,
        // which ExifTool shows as 118.11): ImageMagick takes their unit with the pHYs density.
        const bool per_cm = copy.unit == "3";
        for (const double axis : copy.axes) {
            if (per_cm) {
                EXPECT_NEAR(axis * 2.54, 300, 0.001);
            } else {
                EXPECT_EQ(axis, 300);
            }
        }
        if (per_cm) {
            EXPECT_EQ(row.extension, ".png") << "only a PNG's copies are per centimetre";
        } else if (!copy.unit.empty()) {
            EXPECT_EQ(copy.unit, group == "JFIF" ? "1" : "2") << "per inch";
        }
    }
    for (const std::string& group : row.groups) {
        EXPECT_TRUE(written.count(group)) << "no copy in " << group;
    }
}

INSTANTIATE_TEST_SUITE_P(, EveryCopyPeers, testing::ValuesIn(copy_rows()),
                         [](const testing::TestParamInfo<CopyRow>& info) { return info.param.name; });

}  // namespace
}  // namespace korvane::test
