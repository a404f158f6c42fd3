// Files as gThumb, OpenCV's documentation and darktable ship them, rebuilt: an Exif
// resolution stored as a signed number counts as its value, so the verdict is the one
// ExifTool's fields give.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/measure/analysis.hpp"
#include "core/texts/block_texts.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/peer_tools.hpp"

namespace korvane::test {
namespace {

Bytes slong(std::int32_t v, ByteOrder order) {
    Bytes b;
    put_u32(b, static_cast<std::uint32_t>(v), order);
    return b;
}

// gThumb's IFD0 and thumbnail IFD1: SLONG resolutions and unit.
Bytes gthumb_exif(ByteOrder order) {
    TiffBuilder b(order);
    for (int ifd = 0; ifd < 2; ++ifd) {
        if (ifd == 1) b.next_ifd().shorts(0x0103, {6});
        b.entry(tiff_tag::XResolution, tiff_type::SLong, 1, slong(72, order))
            .entry(tiff_tag::YResolution, tiff_type::SLong, 1, slong(72, order))
            .entry(tiff_tag::ResolutionUnit, tiff_type::SLong, 1, slong(2, order));
    }
    return b.ascii(0x0131, "gThumb 3.11.3").build();
}

struct RealCase {
    std::string name;
    std::string extension;
    Bytes file;
    std::uint32_t width, height;
    std::string width_line;
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

std::vector<RealCase> real_cases() {
    const Bytes srational_72 = concat(slong(72, ByteOrder::Little), slong(1, ByteOrder::Little));
    return {
        // plasma-workspace-wallpapers' SafeLanding 1622x2880.jpg: JFIF gives only an aspect
        // ratio, so the SLONG Exif is all there is.
        {"GThumbWallpaper", ".jpg",
         JpegBuilder().jfif(0, 1, 1).exif(gthumb_exif(ByteOrder::Little)).sof(1622, 2880).sos().eoi().build(), 1622,
         2880, "Bildbreite: 57.22 cm, 1622 Pixel, 72 DPI"},
        // opencv-doc's frame.png: SLONG in an Exif text chunk, no pHYs.
        {"OpenCvFramePng", ".png",
         PngBuilder().ihdr(640, 480)
             .raw_profile(PngBuilder::Text::zTXt, "exif",
                          concat(bytes_of(std::string_view("Exif\0\0", 6)), gthumb_exif(ByteOrder::Big)))
             .idat().iend().build(),
         640, 480, "Bildbreite: 22.58 cm, 640 Pixel, 72 DPI"},
        // darktable 3.6: JFIF 300, Exif SRATIONAL 72: the lowest field counts.
        {"DarktableJfif300Exif72", ".jpg",
         JpegBuilder().jfif(1, 300, 300)
             .exif(TiffBuilder(ByteOrder::Little)
                       .entry(tiff_tag::XResolution, tiff_type::SRational, 1, srational_72)
                       .entry(tiff_tag::YResolution, tiff_type::SRational, 1, srational_72)
                       .shorts(tiff_tag::ResolutionUnit, {2})
                       .ascii(0x0131, "darktable 3.6.0")
                       .build())
             .sof(900, 600).sos().eoi().build(),
         900, 600, "Bildbreite: 31.75 cm, 900 Pixel, 72 DPI"},
    };
}

class SignedExifRealCases : public testing::TestWithParam<RealCase> {};

TEST_P(SignedExifRealCases, FallShortAt72AsExifToolReadsThem) {
    const RealCase& c = GetParam();
    const auto analysed = analyse_bytes(c.file);
    ASSERT_TRUE(std::holds_alternative<Analysis>(analysed))
        << failure_text(std::get<Failure>(analysed));
    const Analysis& a = std::get<Analysis>(analysed);
    EXPECT_EQ(a.x_dpi, (Dpi{72, true}));
    EXPECT_EQ(a.y_dpi, (Dpi{72, true}));
    EXPECT_EQ(width_line(a), c.width_line);
    EXPECT_EQ(verdict_text(a), "Diese Datei hat keine Druckqualität");

    if (!have_tool("exiftool")) GTEST_SKIP() << "exiftool is not installed (Debian: libimage-exiftool-perl)";
    TempDir dir;
    const auto path = dir.write("datei" + c.extension, c.file);
    // The lowest over the fields that declare a unit: a JFIF of unit 0 gives only the aspect
    // ratio, and the thumbnail's IFD1 speaks of the thumbnail.
    std::map<std::string, std::map<std::string, double>> fields;
    for (const ExifToolValue& v : exiftool_resolution_values(path)) {
        if (v.group != "IFD1") fields[v.group][v.tag] = std::stod(v.value);
    }
    double lowest_x = 1e9, lowest_y = 1e9;
    for (auto& [group, tags] : fields) {
        if (tags.count("ResolutionUnit") && tags["ResolutionUnit"] == 0) continue;
        lowest_x = std::min(lowest_x, tags["XResolution"]);
        lowest_y = std::min(lowest_y, tags["YResolution"]);
    }
    EXPECT_EQ(lowest_x, 72);
    EXPECT_EQ(lowest_y, 72);
}

INSTANTIATE_TEST_SUITE_P(, SignedExifRealCases, testing::ValuesIn(real_cases()),
                         [](const testing::TestParamInfo<RealCase>& info) { return info.param.name; });

}  // namespace
}  // namespace korvane::test
