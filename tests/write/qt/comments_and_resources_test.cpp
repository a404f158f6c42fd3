// Comments and Photoshop's resources carried by a conversion that re-encodes, both ways:
// a JPEG's COM segments become PNG text chunks "Comment" and back, its APP13 resources
// (copyright flag, URL, IPTC, the resolution saying 300) a PNG's "Raw profile type 8bim"
// and back; read again by the engine, by ExifTool and by ImageMagick.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/conversion/conversion.hpp"
#include "core/conversion/profiles.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_access.hpp"
#include "tests/support/peer_tools.hpp"

namespace korvane::test {
namespace {

using namespace std::string_view_literals;

// The same bytes serve as the payload of resource 0x0404 and as the value expected in
// Profiles::iptc, so one array defines both sides of the comparison.
const Bytes iptc_records = {0x1C, 0x02, 0x19, 0x00, 0x05, 'H', 'a', 'f', 'e', 'n'};  // Keywords "Hafen"
const std::string url = "https://example.org/bild";

// Copyright flag, URL, IPTC and the resolution block at `dpi`.
Bytes photoshop_list(std::uint32_t dpi) {
    // The order of the resources matters: the tests compare the whole list as one byte string, so
    // a conversion that sorted, dropped or repeated a resource would fail.
    Bytes list = photoshop_resource(0x040A, Bytes{1});
    append(list, photoshop_resource(0x040B, bytes_of(url)));
    append(list, photoshop_resource(0x0404, iptc_records));
    // Photoshop stores resolution as 16.16 fixed point, hence the shift: 72 becomes 72 * 65536 =
    // 4718592 and 300 becomes 19660800. This block alone differs between the list put into a
    // source and the list expected after conversion.
    append(list, photoshop_resource(0x03ED, photoshop_resolution_info(dpi << 16, dpi << 16)));
    return list;
}

// The two comments stand on either side of the APP13 segment, so the reader has to gather them
// across other segments and keep their order.
Bytes jpeg_source() {
    return JpegBuilder()
        .jfif(1, 72, 72)
        .segment(0xFE, bytes_of("Aufnahme am Hafen"sv))
        .photoshop_resources(photoshop_list(72))
        .segment(0xFE, bytes_of("zweiter Kommentar"sv))
        .sof(64, 48)
        .decodable_scan()
        .eoi()
        .build();
}

// 2835 pixels per metre is 72 dpi (72 / 0.0254 = 2834.6). One comment is tEXt and the other iTXt,
// because tEXt is Latin-1 while the umlauts here are UTF-8 bytes; both kinds must be found, in
// file order.
Bytes png_source() {
    return PngBuilder()
        .ihdr(64, 48)
        .phys(2835, 2835, 1)
        .text(PngBuilder::Text::tEXt, "Comment", "Hafen bei Nacht")
        .text(PngBuilder::Text::iTXt, "Comment", "Grüße aus Kiel")
        .raw_profile(PngBuilder::Text::zTXt, "8bim", photoshop_list(72))
        .image_data(8192, true)
        .iend()
        .build();
}

std::vector<Bytes> comments(std::initializer_list<std::string_view> texts) {
    std::vector<Bytes> out;
    for (const auto t : texts) out.push_back(bytes_of(t));
    return out;
}

// A function that returns a value cannot use ASSERT, so a failed read is recorded by EXPECT and an
// empty Profiles goes back. The caller's comparisons then fail too, instead of std::get throwing.
Profiles profiles_of(const std::filesystem::path& file) {
    auto read = read_profiles(read_file(file));
    EXPECT_TRUE(std::holds_alternative<Profiles>(read));
    return std::holds_alternative<Profiles>(read) ? std::get<Profiles>(read) : Profiles{};
}

// The values ExifTool gives `tag` of `group`, in file order.
std::vector<std::string> exiftool_values(const std::filesystem::path& file, const std::string& group,
                                         const std::string& tag) {
    std::vector<std::string> values;
    for (const ExifToolValue& v : exiftool_tags(file)) {
        // Group and tag must both match, since "Comment" is reported under "PNG" for one format
        // and under "File" for the other. A tag that is absent gives an empty vector, which no
        // expectation here accepts.
        if (v.group == group && v.tag == tag) values.push_back(v.value);
    }
    return values;
}

TEST(CarriesCommentsAndPhotoshopResources, FromJpegIntoPngAndBack) {
    TempDir dir;
    const auto png = dir.path() / "neu.png";
    // std::nullopt means success. ASSERT is needed because the next line reads the file this call
    // writes.
    ASSERT_EQ(convert_to_300dpi(jpeg_source(), png, {}), std::nullopt);
    Profiles p = profiles_of(png);
    EXPECT_EQ(p.comments, comments({"Aufnahme am Hafen", "zweiter Kommentar"}));
    EXPECT_EQ(p.photoshop, photoshop_list(300));
    // The IPTC is also reported on its own, although it travels inside the Photoshop list.
    EXPECT_EQ(p.iptc, iptc_records);

    const auto jpeg = dir.path() / "wieder.jpg";
    // The second leg starts from the PNG just written, not from the first JPEG, so whatever the
    // PNG failed to hold would be missing here.
    ASSERT_EQ(convert_to_300dpi(read_file(png), jpeg, {}), std::nullopt);
    p = profiles_of(jpeg);
    EXPECT_EQ(p.comments, comments({"Aufnahme am Hafen", "zweiter Kommentar"}));
    EXPECT_EQ(p.photoshop, photoshop_list(300)) << "the resources whole, the IPTC not twice";

    // The skip comes after the engine's own checks, so these still run on a machine without
    // ExifTool.
    if (!have_tool("exiftool")) GTEST_SKIP() << "exiftool is not installed (Debian: libimage-exiftool-perl)";
    EXPECT_EQ(exiftool_values(png, "PNG", "Comment"), (std::vector<std::string>{"Aufnahme am Hafen", "zweiter Kommentar"}));
    for (const auto& file : {png, jpeg}) {
        EXPECT_EQ(exiftool_values(file, "Photoshop", "CopyrightFlag"), std::vector<std::string>{"1"}) << file;
        EXPECT_EQ(exiftool_values(file, "Photoshop", "URL"), std::vector<std::string>{url}) << file;
        EXPECT_EQ(exiftool_values(file, "Photoshop", "XResolution"), std::vector<std::string>{"300"}) << file;
        EXPECT_EQ(exiftool_values(file, "IPTC", "Keywords"), std::vector<std::string>{"Hafen"}) << file;
    }
    EXPECT_EQ(exiftool_values(jpeg, "File", "Comment"), (std::vector<std::string>{"Aufnahme am Hafen", "zweiter Kommentar"}));
}

TEST(CarriesCommentsAndPhotoshopResources, FromPngIntoJpeg) {
    TempDir dir;
    const auto jpeg = dir.path() / "neu.jpg";
    // Unlike the round trip above, this source has its comments in two chunk kinds and its
    // resources in a PNG built by the test, not by the converter.
    ASSERT_EQ(convert_to_300dpi(png_source(), jpeg, {}), std::nullopt);
    const Profiles p = profiles_of(jpeg);
    EXPECT_EQ(p.comments, comments({"Hafen bei Nacht", "Grüße aus Kiel"}));
    EXPECT_EQ(p.photoshop, photoshop_list(300));

    if (!have_tool("exiftool")) GTEST_SKIP() << "exiftool is not installed (Debian: libimage-exiftool-perl)";
    EXPECT_EQ(exiftool_values(jpeg, "File", "Comment"), (std::vector<std::string>{"Hafen bei Nacht", "Grüße aus Kiel"}));
    EXPECT_EQ(exiftool_values(jpeg, "Photoshop", "URL"), std::vector<std::string>{url});
    EXPECT_EQ(exiftool_values(jpeg, "IPTC", "Keywords"), std::vector<std::string>{"Hafen"});
}

// A UTF-8 comment goes into PNG as iTXt, whose text is UTF-8; Latin-1 stays tEXt.
TEST(CarriesCommentsAndPhotoshopResources, UnicodeCommentsKeepTheirCharacters) {
    TempDir dir;
    // The first comment is valid UTF-8. The second has a lone 0xE4, which cannot be UTF-8, and
    // ends in a zero byte that is not part of the text.
    const Bytes source = JpegBuilder()
                             .jfif(1, 72, 72)
                             .segment(0xFE, bytes_of("Grüße"sv))
                             .segment(0xFE, Bytes{'S', 'e', 'e', ' ', 0xE4, 0})  // Latin-1, a C string
                             .sof(16, 16)
                             .decodable_scan()
                             .eoi()
                             .build();
    const auto png = dir.path() / "neu.png";
    ASSERT_EQ(convert_to_300dpi(source, png, {}), std::nullopt);
    const Bytes written = read_file(png);
    // A PNG chunk's data follows its four type letters directly, and a text chunk's data begins
    // with the keyword, so type and keyword can be searched as one string.
    EXPECT_NE(std::search(written.begin(), written.end(), "iTXtComment"sv.begin(), "iTXtComment"sv.end()), written.end());
    EXPECT_NE(std::search(written.begin(), written.end(), "tEXtComment"sv.begin(), "tEXtComment"sv.end()), written.end());
    // The Latin-1 comment comes back as the byte 0xE4, not recoded to UTF-8, and without its
    // closing zero.
    EXPECT_EQ(profiles_of(png).comments, (std::vector<Bytes>{bytes_of("Grüße"sv), Bytes{'S', 'e', 'e', ' ', 0xE4}}));
    if (!have_tool("exiftool")) GTEST_SKIP() << "exiftool is not installed (Debian: libimage-exiftool-perl)";
    EXPECT_EQ(exiftool_values(png, "PNG", "Comment"), (std::vector<std::string>{"Grüße", "See ä"}));
}

TEST(CarriesCommentsAndPhotoshopResources, ImageMagickReadsThemInBothTargets) {
    // Here the skip comes first, as nothing in this test can be checked without the tool.
    if (!have_tool("identify")) GTEST_SKIP() << "ImageMagick is not installed (Debian: imagemagick)";
    TempDir dir;
    const auto png = dir.path() / "neu.png", jpeg = dir.path() / "neu.jpg";
    ASSERT_EQ(convert_to_300dpi(jpeg_source(), png, {}), std::nullopt);
    ASSERT_EQ(convert_to_300dpi(png_source(), jpeg, {}), std::nullopt);
    // ImageMagick keeps one comment of several, the last ("Comment" from PNG, "comment" from JPEG).
    for (const auto& [file, comment] : {std::pair{png, "omment: zweiter Kommentar"}, std::pair{jpeg, "omment: Grüße aus Kiel"}}) {
        // The quotes keep a path with spaces as one shell argument.
        const auto verbose = run_command("identify -verbose '" + file.string() + "'");
        ASSERT_TRUE(verbose.has_value()) << file;
        EXPECT_NE(verbose->find(comment), std::string::npos) << *verbose;
        EXPECT_NE(verbose->find("Profile-8bim:"), std::string::npos) << *verbose;
        // The numbers in brackets are the record and dataset from iptc_records: 0x02 is 2 and 0x19
        // is 25.
        EXPECT_NE(verbose->find("Keyword[2,25]: Hafen"), std::string::npos) << *verbose;
    }
}

}  // namespace
}  // namespace korvane::test
