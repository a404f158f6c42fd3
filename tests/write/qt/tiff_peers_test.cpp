// TIFFs the conversion writes, as the print world's tools read them: libtiff's tiffinfo
// finds 300 x 300 per inch and no fault, tiffcp decodes every strip, ImageMagick decodes
// the very values it decodes from the source, and ExifTool reads 300 in every field.

#include <gtest/gtest.h>

#include <QImage>

#include <functional>

#include "core/conversion/conversion.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_access.hpp"
#include "tests/support/peer_tools.hpp"
#include "tests/write/qt/qt_images.hpp"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

// Neither side is a multiple of 8, so the last JPEG blocks are partly filled. A row of 8-bit grey
// has 97 samples but takes 100 bytes in a QImage, whose rows are aligned to 4 bytes, so padding
// written as samples would show in the comparison.
constexpr int width = 97, height = 61;

// Between single quotes the shell takes spaces and $ literally; the path itself must hold no
// single quote.
std::string quoted(const fs::path& p) {
    // Parentheses matter here: with braces this would be a string of two characters, 0x01 and the
    // quote.
    std::string out(1, '\'');
    out.append(p.string());
    out.push_back('\'');
    return out;
}

// ImageMagick's decoding of `file`: 16-bit samples of RGBA, or of CMYK for a CMYK picture.
std::optional<Bytes> imagemagick_samples(const fs::path& file, bool cmyk, const fs::path& scratch) {
    // The prefix picks ImageMagick's headerless raw format, whatever the scratch file's suffix.
    // Depth 16 brings 8-bit and 16-bit files to one layout: 97 * 61 pixels * 4 samples * 2 bytes =
    // 47336 bytes.
    if (!run_command("convert " + quoted(file) + " -depth 16 '" + (cmyk ? "cmyk:" : "rgba:") + scratch.string() + "'")) {
        return std::nullopt;
    }
    return read_file(scratch);
}

struct PeerRow {
    std::string name;
    // Called in the test body once the tools are found, not when the rows are registered, because
    // the CMYK row itself runs convert.
    std::function<Bytes()> make;
    bool cmyk = false;
};

// gtest finds this by argument-dependent lookup, so it has to stay in PeerRow's namespace.
void PrintTo(const PeerRow& r, std::ostream* os) { *os << r.name; }

Bytes png_of(QImage::Format format) { return encode(pattern_image(width, height, format), "png"); }

// A CMYK JPEG as ImageMagick writes one (with its Adobe marker), made in `folder`.
Bytes cmyk_jpeg(const fs::path& folder) {
    const fs::path cmyk = folder / "cmyk.jpg";
    TempDir scratch;
    const fs::path rgb = scratch.write("rgb.png", png_of(QImage::Format_RGB32));
    // Empty bytes stand for a failed command; the test asserts that its source is not empty.
    if (!run_command("convert " + quoted(rgb) + " -colorspace CMYK -quality 95 " + quoted(cmyk))) return {};
    return read_file(cmyk);
}

class TiffPeers : public testing::TestWithParam<PeerRow> {};

TEST_P(TiffPeers, ReadTheWrittenTiffAsTheSource) {
    for (const char* tool : {"convert", "tiffinfo", "tiffcp", "exiftool"}) {
        if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/deps test)";
    }
    const PeerRow& row = GetParam();
    TempDir dir;
    const Bytes source = row.make();
    ASSERT_FALSE(source.empty());
    // The source has no extension, so its name gives the tools no hint of its format. For the
    // target, the upper-case suffix is all the call says about the format wanted.
    const fs::path from = dir.write("quelle", source), to = dir.path() / "neu.TIFF";
    const auto failure = convert_to_300dpi(source, to);
    ASSERT_FALSE(failure.has_value()) << conversion_failure_text(*failure);

    // libtiff's warnings go to stderr; without the redirection the search for "Warning" below
    // would find nothing.
    const auto info = run_command("tiffinfo " + quoted(to) + " 2>&1");
    ASSERT_TRUE(info.has_value()) << "tiffinfo failed";
    EXPECT_NE(info->find("Resolution: 300, 300 pixels/inch"), std::string::npos) << *info;
    EXPECT_NE(info->find("Compression Scheme: AdobeDeflate"), std::string::npos) << *info;
    EXPECT_NE(info->find("Predictor: horizontal differencing"), std::string::npos) << *info;
    EXPECT_EQ(info->find("Warning"), std::string::npos) << *info;
    // Asking for uncompressed output makes tiffcp inflate the strips instead of merely reading the
    // directory.
    EXPECT_TRUE(run_command("tiffcp -c none " + quoted(to) + " " + quoted(dir.path() / "plain.tif")).has_value())
        << "libtiff cannot decode every strip";

    const auto by_source = imagemagick_samples(from, row.cmyk, dir.path() / "a.raw");
    const auto by_tiff = imagemagick_samples(to, row.cmyk, dir.path() / "b.raw");
    ASSERT_TRUE(by_source.has_value() && by_tiff.has_value()) << "ImageMagick cannot read them";
    // Compared inside EXPECT_TRUE so that a mismatch does not print both sample arrays.
    EXPECT_TRUE(*by_source == *by_tiff) << "ImageMagick decodes other values from the TIFF";

    const auto values = exiftool_resolution_values(to);
    // With no values the loop below would pass without checking anything.
    EXPECT_FALSE(values.empty());
    for (const ExifToolValue& v : values) {
        if (v.tag == "XResolution" || v.tag == "YResolution") {
            EXPECT_EQ(v.value, "300") << v.group;
        }
    }
}

// The lambda at the end supplies the test names, so row names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Sources, TiffPeers,
    testing::Values(PeerRow{"RgbJpeg", [] { return encode(pattern_image(width, height, QImage::Format_RGB32), "jpeg"); }},
                    PeerRow{"GreyJpeg", [] { return encode(pattern_image(width, height, QImage::Format_Grayscale8), "jpeg"); }},
                    PeerRow{"RgbPng", [] { return png_of(QImage::Format_RGB32); }},
                    PeerRow{"RgbaPng", [] { return png_of(QImage::Format_ARGB32); }},
                    PeerRow{"GreyPng", [] { return png_of(QImage::Format_Grayscale8); }},
                    PeerRow{"Grey16Png", [] { return png_of(QImage::Format_Grayscale16); }},
                    PeerRow{"Rgba16Png", [] { return png_of(QImage::Format_RGBA64); }},
                    PeerRow{"PalettePng", [] { return png_of(QImage::Format_Indexed8); }},
                    PeerRow{"CmykJpeg", [] { TempDir d; return cmyk_jpeg(d.path()); }, true}),
    [](const testing::TestParamInfo<PeerRow>& info) { return info.param.name; });

}  // namespace
}  // namespace korvane::test
