// Files the engine's codecs write, as other programs read them: the band-parallel PNG
// decodes in Qt and ImageMagick to the source's very pixels, and ExifTool finds 300 DPI in
// every field, the orientation and the ICC profile of the source, even one Qt rejects.

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImage>

#include <cstring>
#include <fstream>
#include <iterator>

#include "core/conversion/conversion.hpp"
#include "core/codecs/png_encode.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_access.hpp"
#include "tests/support/peer_tools.hpp"
#include "tests/write/qt/qt_images.hpp"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

// The rows of an RGB888 picture, packed.
Bytes rgb_rows(const QImage& image) {
    // Callers pass in whatever format a decoder chose, so the conversion to three bytes per pixel
    // in R, G, B order is what makes the source and a decoded file comparable byte for byte.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    Bytes out;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = rgb.constScanLine(y);
        // QImage pads scan lines to four bytes, so just the pixels are taken: at width 613 a line
        // has 1839 of them in 1840 bytes.
        out.insert(out.end(), row, row + 3 * rgb.width());
    }
    return out;
}

// Feeds packed RGB rows to the encoder from memory. It keeps a reference to the buffer and a
// cursor, so the buffer must outlive it and a used instance stands at the end until restart().
class PackedRows final : public RowSource {
public:
    PackedRows(const Bytes& rows, std::uint32_t width, std::uint32_t height) : rows_(rows), w_(width), h_(height) {}
    std::uint32_t width() const override { return w_; }
    std::uint32_t height() const override { return h_; }
    PixelLayout layout() const override { return {Channels::Rgb, 8}; }
    // Copies the next `count` rows and moves the cursor past them. Nothing is checked here: `out`
    // must have room for count * row_bytes(), and `count` must not pass the rows that are left.
    std::optional<ConversionFailure> read(std::uint8_t* out, std::uint32_t count) override {
        std::memcpy(out, rows_.data() + row_bytes() * next_, row_bytes() * count);
        next_ += count;
        return std::nullopt;
    }
    std::optional<ConversionFailure> restart() override {
        next_ = 0;
        return std::nullopt;
    }

private:
    const Bytes& rows_;
    std::uint32_t w_, h_, next_ = 0;
};

// ImageMagick's decoding of `file` as packed 8-bit RGB.
std::optional<Bytes> imagemagick_rgb(const fs::path& file, const fs::path& scratch) {
    // The "rgb:" prefix makes ImageMagick write bare samples with no header, three bytes per pixel
    // at depth 8, the same layout rgb_rows() gives. A failed command yields nullopt, which the
    // test reports apart from wrong pixels.
    if (!run_command("convert '" + file.string() + "' -depth 8 'rgb:" + scratch.string() + "'")) return std::nullopt;
    return read_file(scratch);
}

// 401 rows do not divide by 4, so bands of four leave a last band of a single row (100 * 4 + 1),
// and bands of one make 401 pieces.
TEST(ConvertedPeers, EveryDecoderReadsTheBandParallelPngAsTheSourcePixels) {
    const int width = 613, height = 401;
    const Bytes source = rgb_rows(pattern_image(width, height, QImage::Format_RGB32));
    TempDir dir;
    // Bands of a few rows on four workers: a hundred pieces joined into one stream.
    for (const std::uint32_t band : {1U, 4U, 0U}) {
        SCOPED_TRACE("band rows " + std::to_string(band));
        // Made anew in each round, because the encoder moves the cursor of the one it reads.
        PackedRows rows(source, width, height);
        Bytes png;
        // The comma expression appends the piece and then yields true as the callback's result;
        // nullopt from encode_png means no failure.
        ASSERT_EQ(encode_png(rows, {}, [&](std::span<const std::uint8_t> b) { return append(png, b), true; }, {},
                             PngBands{4, band}),
                  std::nullopt);
        const auto file = dir.write("bands.png", png);
        const QImage by_qt(QString::fromStdString(file.string()));
        ASSERT_FALSE(by_qt.isNull()) << "Qt cannot read it";
        // Compared inside EXPECT_TRUE, so that a failure prints the message and not the bytes of
        // two pictures.
        EXPECT_TRUE(rgb_rows(by_qt) == source) << "Qt reads other pixels";
        if (!have_tool("convert")) GTEST_SKIP() << "ImageMagick is not installed (Debian: imagemagick)";
        const auto by_magick = imagemagick_rgb(file, dir.path() / "magick.rgb");
        ASSERT_TRUE(by_magick.has_value()) << "ImageMagick cannot read it";
        EXPECT_TRUE(*by_magick == source) << "ImageMagick reads other pixels";
    }
}

// A tagless profile: its header is sound, but no colour space can be made of it.
Bytes tagless_icc() {
    // 528 bytes are the 128-byte header, a four-byte tag count and 396 bytes of filler. Clearing
    // the first 132 sets the count to zero, which is what makes the profile tagless.
    Bytes icc(528, 0x5A);
    std::fill(icc.begin(), icc.begin() + 132, std::uint8_t{0});
    const auto put = [&](std::size_t at, std::string_view text) { std::copy(text.begin(), text.end(), icc.begin() + static_cast<std::ptrdiff_t>(at)); };
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        // Big-endian, as ICC stores numbers: the size 528 becomes 00 00 02 10.
        for (int i = 0; i < 4; ++i) icc[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put32(0, static_cast<std::uint32_t>(icc.size()));
    put32(8, 0x02100000);
    put(12, "mntr");
    // Signatures are four bytes wide and put() copies just what it is given, so the shorter names
    // carry their own space.
    put(16, "RGB ");
    put(20, "XYZ ");
    put(36, "acsp");
    put32(68, 0x0000F6D6);
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    return icc;
}

// Builds one JPEG segment. The length counts its own two bytes, the id and the data, but not the
// marker: a 29-byte id with 300 bytes of data gives 331, stored as 01 4B. The sum must stay within
// 65535 to fit.
Bytes segment(std::uint8_t marker, std::string_view id, const Bytes& data) {
    Bytes out = {0xFF, marker};
    const std::size_t length = 2 + id.size() + data.size();
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
    append(out, id);
    append(out, data);
    return out;
}

constexpr std::string_view xmp_packet =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
    "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:XResolution='72/1' tiff:YResolution='72/1' "
    "tiff:ResolutionUnit='2'/></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

// A JPEG from Qt with an Exif APP1 (orientation 6, 72 DPI), XMP saying 72 DPI, `icc` in
// APP2 and IPTC (a caption) in APP13.
Bytes jpeg_with_profiles(const Bytes& icc) {
    const Bytes plain = encode(pattern_image(64, 48, QImage::Format_RGB32), "jpeg");
    const auto tiff = TiffBuilder(ByteOrder::Little).resolution({72, 1}, {72, 1}, 2).shorts(274, {6}).build();
    Bytes with = with_exif(plain, tiff);
    // APP2 "ICC_PROFILE\0", chunk 1 of 1, right after the APP1.
    Bytes app2 = {0xFF, 0xE2};
    // Two length bytes, twelve of identifier with its zero, two for the chunk numbers, then the
    // profile: 544 for the 528-byte one, stored as 02 20.
    const std::size_t length = 2 + 14 + icc.size();
    app2.push_back(static_cast<std::uint8_t>(length >> 8));
    app2.push_back(static_cast<std::uint8_t>(length));
    append(app2, std::string_view("ICC_PROFILE\0", 12));
    app2.push_back(1);
    app2.push_back(1);
    append(app2, icc);
    // Starts behind the SOI and steps over each APP0 and APP1 by the two marker bytes plus the
    // length, which includes itself: a JFIF of length 16 moves it from 2 to 20.
    std::size_t at = 2;
    while (with[at + 1] == 0xE0 || with[at + 1] == 0xE1) at += 2 + ((std::size_t{with[at + 2]} << 8) | with[at + 3]);
    with.insert(with.begin() + static_cast<std::ptrdiff_t>(at), app2.begin(), app2.end());
    // The last two bytes are the caption's length, 11, and must change with the text below.
    Bytes iptc = {0x1C, 0x02, 0x78, 0x00, 0x0B};
    append(iptc, std::string_view("Druckprobe!"));
    // The explicit 29 keeps the identifier's closing zero, which a string_view made from the bare
    // literal would drop.
    Bytes more = segment(0xE1, std::string_view("http://ns.adobe.com/xap/1.0/\0", 29), bytes_of(xmp_packet));
    append(more, segment(0xED, std::string_view("Photoshop 3.0\0", 14), photoshop_resource(0x0404, iptc)));
    // Inserted at the same offset as the APP2, so these segments land in front of it, still behind
    // the Exif.
    with.insert(with.begin() + static_cast<std::ptrdiff_t>(at), more.begin(), more.end());
    return with;
}

// The second conversion reads the first one's output, so anything lost on the way to PNG is
// missing from the JPEG too.
TEST(ConvertedPeers, ExifToolReads300EverywhereTheOrientationTheIptcAndTheIccProfileBothWays) {
    if (!have_tool("exiftool")) GTEST_SKIP() << "exiftool is not installed (Debian: libimage-exiftool-perl)";
    const Bytes icc = tagless_icc();
    ASSERT_FALSE(QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(icc.data()), static_cast<qsizetype>(icc.size()))).isValid())
        << "Qt accepts this profile; the test wants one it rejects";
    TempDir dir;
    const auto png = dir.path() / "a.png";
    const auto jpeg = dir.path() / "b.jpg";
    ASSERT_EQ(convert_to_300dpi(jpeg_with_profiles(icc), png), std::nullopt);
    ASSERT_EQ(convert_to_300dpi(read_file(png), jpeg), std::nullopt);
    for (const auto& file : {png, jpeg}) {
        SCOPED_TRACE(file.filename().string());
        // The loop checks only values that are present; the groups collected here let a field that
        // is absent altogether fail as well.
        std::set<std::string> groups;
        for (const ExifToolValue& v : exiftool_resolution_values(file)) {
            SCOPED_TRACE(v.group + ":" + v.tag + " = " + v.value);
            if (v.tag == "XResolution" || v.tag == "YResolution") {
                // A PNG's XMP says 300 DPI in centimetres, as its pHYs does.
                EXPECT_EQ(v.value, file.extension() == ".png" && v.group == "XMP-tiff" ? "118.11" : "300");
                groups.insert(v.group);
            }
            if (v.tag == "PixelsPerUnitX" || v.tag == "PixelsPerUnitY") {
                // 300 / 0.0254 is 11811.02, stored as a whole number per metre.
                EXPECT_EQ(v.value, "11811");
                groups.insert(v.group);
            }
        }
        EXPECT_TRUE(groups.count("IFD0")) << "the Exif declares no resolution";
        EXPECT_TRUE(groups.count("XMP-tiff")) << "the XMP declares no resolution";
        EXPECT_EQ(run_command("exiftool -s3 -IPTC:Caption-Abstract '" + file.string() + "'"), "Druckprobe!\n");
        EXPECT_TRUE(groups.count(file.extension() == ".png" ? "PNG-pHYs" : "JFIF"));
        // With -n ExifTool prints the stored number instead of a description, here the 6 that
        // jpeg_with_profiles() set.
        EXPECT_EQ(run_command("exiftool -n -s3 -Orientation '" + file.string() + "'"), "6\n");
        const auto profile = dir.path() / "profile.icc";
        // The shell sends the binary profile to a file, so success shows in the result being
        // present, not in its text.
        ASSERT_TRUE(run_command("exiftool -q -b -ICC_Profile '" + file.string() + "' > '" + profile.string() + "'"));
        EXPECT_TRUE(read_file(profile) == icc) << "the ICC profile changed on the way";
    }
}

}  // namespace
}  // namespace korvane::test
