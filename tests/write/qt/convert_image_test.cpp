// The conversion entry point: re-encoding between formats, refusals that write nothing,
// replacing the source itself, and the German texts.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>

#include <functional>
#include <set>

#include "core/conversion/conversion.hpp"
#include "core/conversion/profiles.hpp"
#include "core/formats/tiff_ifd.hpp"
#include "core/texts/catalogue.hpp"
#include "core/texts/system_reason.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_access.hpp"
#include "tests/write/file_layout.hpp"
#include "tests/write/qt/qt_images.hpp"
#include "tests/write/retag_expectations.hpp"

namespace korvane::test {
namespace {

// The sides differ so that a picture turned by 90 degrees, 30 x 40, cannot pass for the stored
// one.
constexpr int width = 40, height = 30;

// IHDR is the first chunk: 8 signature bytes, 4 of length and 4 of type put its data at offset 16.
// Width and height take 16 to 23, so the bit depth is at 24 and the colour type at 25. A file too
// short for this makes at() throw.
std::uint8_t png_colour_type(const Bytes& png) { return png.at(25); }
std::uint8_t png_bit_depth(const Bytes& png) { return png.at(24); }

// Follows the Exif block as the TIFF structure it is: open it, take its first directory, look up
// tag 274 (Orientation). The result is empty when the file gives no profiles, has no Exif or lacks
// the tag, so comparing with 6U also proves that the block is there.
std::optional<std::uint32_t> orientation_of(const Bytes& file) {
    const auto read = read_profiles(file);
    const auto* profiles = std::get_if<Profiles>(&read);
    if (profiles == nullptr || !profiles->exif) return std::nullopt;
    const auto data = TiffData::open(*profiles->exif);
    if (!data) return std::nullopt;
    const auto ifd0 = data->ifd(data->first_ifd());
    // std::get throws if the variant holds no Ifd, so a broken first directory ends the test with
    // an exception instead of looking like a missing tag.
    const auto* entry = std::get<Ifd>(ifd0).find(274);
    return entry ? data->unsigned_value(*entry) : std::nullopt;
}

// A JPEG from Qt with an Exif APP1 holding `orientation` right after its JFIF.
Bytes jpeg_with_orientation(const QImage& image, std::uint16_t orientation) {
    // The Exif block brings its own 72 dpi (unit 2 is the inch), a second place besides JFIF where
    // the old resolution stands.
    const auto tiff = TiffBuilder(ByteOrder::Little).resolution({72, 1}, {72, 1}, 2).shorts(274, {orientation}).build();
    return with_exif(encode(image, "jpeg"), tiff);
}

// One row is one conversion. Rows with a PNG target set `exact`; JPEG targets are lossy, so for
// them only size and pixel format are compared.
struct ReencodeRow {
    std::string name;
    QImage::Format format;   // of the source picture
    const char* source_as;   // the writer that makes the source
    std::string extension;   // of the target
    QImage::Format decoded;  // what the written file decodes to
    bool exact;              // PNG: every pixel as the source decodes
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages;
// otherwise it would dump the struct's bytes.
void PrintTo(const ReencodeRow& row, std::ostream* os) { *os << row.name; }

class Reencode : public testing::TestWithParam<ReencodeRow> {};

TEST_P(Reencode, KeepsPixelSizeAndColourLayoutAndDeclares300) {
    const ReencodeRow& row = GetParam();
    const Bytes source = encode(pattern_image(width, height, row.format), row.source_as);
    // Stops here when Qt produced no source, since every later failure would wrongly point at the
    // conversion.
    ASSERT_FALSE(source.empty());
    TempDir dir;
    const auto target = dir.path() / ("neu" + row.extension);
    const auto failure = convert_to_300dpi(source, target);
    // The message dereferences `failure`, which works because GoogleTest evaluates the streamed
    // text only when the assertion fails, that is, when there is a value.
    ASSERT_FALSE(failure.has_value()) << conversion_failure_text(*failure);
    const Bytes out = read_file(target);
    expect_reads_300_whole(out, width, height);
    const QImage written = decode(out);
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(written.size(), QSize(width, height));
    // The decoded format shows what layout was stored: a grey source that came out as RGB would
    // still look right but fail here.
    EXPECT_EQ(written.format(), row.decoded);
    if (row.exact) {
        // A lossless source holds the picture itself; Qt's own decoding of a TIFF with
        // alpha premultiplies it and back, so it is no reference.
        const QImage stored = std::string_view(row.source_as) == "jpeg" ? decode(source)
                                                                         : pattern_image(width, height, row.format);
        // QImage's comparison also requires equal formats, so the reference is converted first. An
        // Indexed8 picture, for example, becomes RGB32 before it is compared with the RGB PNG.
        EXPECT_EQ(written, stored.convertToFormat(row.decoded)) << "PNG pixels must be exact";
    }
}

// The last argument turns each row's name into a test name, so names must be unique and hold only
// letters, digits and underscores. The targets vary on purpose: ".jpeg" beside ".jpg", and ".PNG"
// to show that case does not matter.
INSTANTIATE_TEST_SUITE_P(
    Pairs, Reencode,
    testing::Values(
        ReencodeRow{"RgbJpegToPng", QImage::Format_RGB32, "jpeg", ".png", QImage::Format_RGB32, true},
        ReencodeRow{"GreyJpegToPngStaysGrey", QImage::Format_Grayscale8, "jpeg", ".png", QImage::Format_Grayscale8, true},
        ReencodeRow{"RgbPngToJpeg", QImage::Format_RGB32, "png", ".jpg", QImage::Format_RGB32, false},
        ReencodeRow{"GreyPngToJpegStaysGrey", QImage::Format_Grayscale8, "png", ".jpeg", QImage::Format_Grayscale8, false},
        ReencodeRow{"PaletteBmpToPngBecomesRgb", QImage::Format_Indexed8, "bmp", ".png", QImage::Format_RGB32, true},
        ReencodeRow{"PalettePngToJpegBecomesRgb", QImage::Format_Indexed8, "png", ".jpg", QImage::Format_RGB32, false},
        ReencodeRow{"Grey16PngToJpegBecomes8BitGrey", QImage::Format_Grayscale16, "png", ".jpg", QImage::Format_Grayscale8, false},
        ReencodeRow{"RgbBmpToJpeg", QImage::Format_RGB32, "bmp", ".jpg", QImage::Format_RGB32, false},
        ReencodeRow{"SixteenBitTiffToPngStays16Bit", QImage::Format_RGBX64, "tiff", ".png", QImage::Format_RGBX64, true},
        ReencodeRow{"Grey16TiffToPngStays16Bit", QImage::Format_Grayscale16, "tiff", ".PNG", QImage::Format_Grayscale16, true},
        ReencodeRow{"RgbaTiffToPngKeepsAlpha", QImage::Format_ARGB32, "tiff", ".png", QImage::Format_ARGB32, true}),
    [](const testing::TestParamInfo<ReencodeRow>& info) { return info.param.name; });

// Reads the IHDR bytes themselves, because a decoder may hand out RGB for a palette file too.
// Colour type 0 is grey, 2 is RGB and 3 would be a palette: the Indexed8 BMP must give 2 with 8
// bits, the 16-bit TIFFs 0 and 2 with 16 bits.
TEST(Reencode, PngOutputIsGreyOr16BitAsTheSourceAndAPaletteRgb) {
    struct Case {
        QImage::Format format;
        const char* as;
        std::uint8_t colour_type, depth;
    };
    for (const Case c : {Case{QImage::Format_Grayscale8, "jpeg", 0, 8}, Case{QImage::Format_Indexed8, "bmp", 2, 8},
                         Case{QImage::Format_Grayscale16, "tiff", 0, 16}, Case{QImage::Format_RGBX64, "tiff", 2, 16}}) {
        TempDir dir;
        const auto target = dir.path() / "x.png";
        ASSERT_EQ(convert_to_300dpi(encode(pattern_image(width, height, c.format), c.as), target), std::nullopt);
        const Bytes out = read_file(target);
        EXPECT_EQ(png_colour_type(out), c.colour_type) << c.as << " " << c.format;
        EXPECT_EQ(png_bit_depth(out), c.depth) << c.as << " " << c.format;
    }
}

TEST(Reencode, CarriesTheOrientationAcross) {
    TempDir dir;
    const auto png = dir.path() / "gedreht.png";
    // Orientation 6 asks a viewer to turn the picture by 90 degrees. The converter must pass the
    // tag on and leave the pixels as they are; doing both would turn the picture twice.
    ASSERT_EQ(convert_to_300dpi(jpeg_with_orientation(pattern_image(width, height, QImage::Format_RGB32), 6), png),
              std::nullopt);
    const Bytes png_bytes = read_file(png);
    EXPECT_EQ(orientation_of(png_bytes), 6U);
    EXPECT_EQ(decode(png_bytes).size(), QSize(width, height)) << "the stored grid, not turned";
    const auto types = expect_reads_300_whole(png_bytes, width, height);
    // The list is compared whole, so a further resolution field, or one of these two missing,
    // fails the test.
    EXPECT_EQ(types, (std::vector<FieldKind>{FieldKind::Exif, FieldKind::PngPhys}));

    const auto jpeg = dir.path() / "zurueck.jpg";
    // The way back reads the orientation from the PNG's Exif, so it depends on the block written
    // by the first conversion.
    ASSERT_EQ(convert_to_300dpi(png_bytes, jpeg), std::nullopt);
    EXPECT_EQ(orientation_of(read_file(jpeg)), 6U);
}

TEST(Reencode, CarriesAWebpsExif) {
    const Bytes plain = encode(pattern_image(width, height, QImage::Format_RGB32), "webp");
    // The RIFF header takes 12 bytes and the first chunk's header 8, so a file of more than 20
    // bytes makes the fixed offsets below valid.
    ASSERT_GT(plain.size(), 20U) << "no WebP writer (Debian: qt6-image-formats-plugins)";
    // Qt's writer adds no EXIF; rebuild the container around its image chunk with one.
    const std::string type(plain.begin() + 12, plain.begin() + 16);
    // RIFF sizes are little-endian and count the payload without its padding byte, so exactly the
    // image data from offset 20 is copied. The chunk type is taken over as found, whichever WebP
    // coding Qt used.
    const std::uint32_t size = *get_u32(plain, 16, ByteOrder::Little);
    const Bytes image(plain.begin() + 20, plain.begin() + 20 + size);
    // This Exif is big-endian, while the JPEG helper above builds a little-endian one, so both
    // byte orders are read.
    const auto tiff = TiffBuilder(ByteOrder::Big).shorts(274, {3}).build();
    const Bytes source = WebpBuilder().vp8x(width, height, true).chunk(type, image).exif(tiff).build();
    TempDir dir;
    const auto target = dir.path() / "aus_webp.png";
    const auto failure = convert_to_300dpi(source, target);
    ASSERT_FALSE(failure.has_value()) << conversion_failure_text(*failure);
    const Bytes out = read_file(target);
    EXPECT_EQ(orientation_of(out), 3U);
    // The reference is the decoded WebP, not the pattern, since the WebP coding may already have
    // changed pixels.
    EXPECT_EQ(decode(out), decode(source).convertToFormat(decode(out).format())) << "PNG pixels exact";
}

TEST(Reencode, CarriesATiffsOrientationAsExif) {
    QImage image = pattern_image(width, height, QImage::Format_RGB32);
    TempDir dir;
    // Qt writes the Orientation tag from the transformation it is given.
    QByteArray b;
    QBuffer buffer(&b);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    // The transformation must be set before write(). A rotation by 270 degrees is orientation 8,
    // the value expected at the end.
    writer.setTransformation(QImageIOHandler::TransformationRotate270);
    ASSERT_TRUE(writer.write(image));
    const Bytes rotated(b.begin(), b.end());
    const auto target = dir.path() / "aus_tiff.jpg";
    ASSERT_EQ(convert_to_300dpi(rotated, target), std::nullopt);
    // In the TIFF the tag stands among the image's own fields; in the JPEG it has to be found
    // inside an Exif block, which the conversion must therefore create.
    EXPECT_EQ(orientation_of(read_file(target)), 8U);
}

TEST(Reencode, CarriesTheColourProfile) {
    QImage image = pattern_image(width, height, QImage::Format_RGB32);
    // setColorSpace only labels the picture and leaves its pixel values alone. Adobe RGB is used
    // because a lost profile could not go unnoticed, as it might with sRGB.
    image.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    for (const auto& [as, extension] : {std::pair{"png", ".jpg"}, std::pair{"jpeg", ".png"}}) {
        TempDir dir;
        const auto target = dir.path() / (std::string("profil") + extension);
        ASSERT_EQ(convert_to_300dpi(encode(image, as), target), std::nullopt);
        EXPECT_EQ(decode(read_file(target)).colorSpace(), QColorSpace(QColorSpace::AdobeRgb)) << as;
    }
}

// Qt's TIFF of `image` with a second directory appended to its chain: a 1 x 1 grey page,
// or with NewSubfileType `subfile_type` (1: a reduced-resolution copy).
Bytes tiff_with_second_directory(const QImage& image, std::uint32_t subfile_type) {
    Bytes tiff = encode(image, "tiff");
    const auto data = TiffData::open(tiff);
    const auto chain = data->chain();
    // This is the place of the last directory's link to the next one, not the link's value. It and
    // the byte order are taken out before the vector grows, since growing may move the bytes that
    // `data` was opened on.
    const std::size_t link = std::get<std::vector<Ifd>>(chain).back().next_position;
    const ByteOrder order = data->order();
    // TIFF wants directories at even offsets. With 3601 bytes, one is added, the pixel goes to
    // 3602 and the directory to 3604.
    if (tiff.size() % 2 != 0) tiff.push_back(0);
    const auto pixel_at = static_cast<std::uint32_t>(tiff.size());
    // The one grey pixel, then a filler byte that keeps the directory's offset even.
    tiff.insert(tiff.end(), {0x80, 0});
    const auto ifd_at = static_cast<std::uint32_t>(tiff.size());
    constexpr std::uint16_t S = tiff_type::Short, L = tiff_type::Long;
    // TIFF requires the entries in ascending tag order, so a new one must go in its place. The 0
    // after the list is the new directory's own link and ends the chain.
    append_ifd(tiff,
               {ifd_entry(254, L, subfile_type, order), ifd_entry(256, L, 1, order), ifd_entry(257, L, 1, order),
                ifd_entry(258, S, 8, order), ifd_entry(259, S, 1, order), ifd_entry(262, S, 1, order),
                ifd_entry(273, L, pixel_at, order), ifd_entry(277, S, 1, order), ifd_entry(278, L, 1, order),
                ifd_entry(279, L, 1, order)},
               0, order);
    // Linked last, because the offset is known only after padding and pixel are in. `link` is an
    // index, so it stays valid though the vector may have moved.
    set_u32(tiff, link, ifd_at, order);
    return tiff;
}

TEST(Reencode, ATiffsReducedResolutionCopyIsNoPageOfItsOwn) {
    const QImage image = pattern_image(width, height, QImage::Format_RGB32);
    // Type 1 marks a smaller copy of the main picture, so the file still counts as one picture.
    // The refusals below use types 0 and 2, which count as further pages.
    const Bytes source = tiff_with_second_directory(image, 1);
    TempDir dir;
    const auto target = dir.path() / "mit_vorschau.png";
    const auto failure = convert_to_300dpi(source, target);
    ASSERT_FALSE(failure.has_value()) << conversion_failure_text(*failure);
    // The result must equal the first directory's picture, which shows that the 1 x 1 copy was not
    // converted in its place.
    EXPECT_EQ(decode(read_file(target)), image.convertToFormat(QImage::Format_RGB32));
}

struct Refusal {
    std::string name;
    // A function rather than the bytes, so the source is built inside its own test and not while
    // the tests are being listed.
    std::function<Bytes()> make;
    std::string extension;
    ConversionError error;
};

void PrintTo(const Refusal& row, std::ostream* os) { *os << row.name; }

// `by` must not exceed the size, or the unsigned subtraction wraps. Cutting 2 bytes from a JPEG
// removes its EOI; 12 from a PNG remove IEND (length, type, CRC); 20 also take 8 bytes of the
// chunk before it, its CRC and the last 4 bytes of data.
Bytes cut(Bytes b, std::size_t by) {
    b.resize(b.size() - by);
    return b;
}

// A GIF of two 1 x 1 frames, as an animation stores them.
Bytes two_frame_gif() {
    Bytes gif = gif_file(1, 1);
    gif.pop_back();  // the trailer
    const Bytes frame = {0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00,  // graphic control: 0.1 s
                         0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x02, 0x44, 0x01, 0x00};
    append(gif, frame);
    // The trailer goes back on so that the file is complete; without it a refusal could come from
    // the early end and not from the second frame.
    gif.push_back(0x3B);
    return gif;
}

std::vector<Refusal> refusals() {
    using E = ConversionError;
    // The inner lambda captures the format by value, because it runs long after png_of has
    // returned. The rows below capture `jpeg` and `png` by value for the same reason.
    const auto png_of = [](QImage::Format f) { return [f] { return encode(pattern_image(width, height, f), "png"); }; };
    const auto jpeg = [] { return encode(pattern_image(width, height, QImage::Format_RGB32), "jpeg"); };
    const auto png = png_of(QImage::Format_RGB32);
    // Each row should break one rule only, so that the error is unambiguous. The Adobe string is
    // given its length, 12, since it contains zero bytes. 40000 x 40000 pixels would need 6.4 GB
    // at 4 bytes each, though the file is tiny; 65535 is a legal JPEG side but above libjpeg's
    // limit of 65500. ".Bmp" is a known extension in mixed case, unlike ".gif", which gives a
    // different error.
    return {
        {"AlphaIntoJpeg", png_of(QImage::Format_ARGB32), ".jpg", E::JpegCannotHoldTransparency},
        {"CmykIntoPng", [] { return JpegBuilder().segment(0xEE, bytes_of(std::string_view("Adobe\0d\0\0\0\0\2", 12)))
                                 .sof(width, height, 0xC0, 4).sos().eoi().build(); },
         ".png", E::PngCannotHoldCmyk},
        {"CmykTiffIntoPng",
         [] { return TiffBuilder().size(width, height).shorts(262, {5}).shorts(277, {4}).resolution({72, 1}, {72, 1}, 2).build(); },
         ".png", E::PngCannotHoldCmyk},
        {"UnknownExtension", jpeg, ".gif", E::UnknownExtension},
        {"PngIntoWebp", png, ".webp", E::SameFormatOnly},
        {"JpegIntoBmp", jpeg, ".Bmp", E::SameFormatOnly},
        {"BmpWithACoreHeaderIntoBmp", [] { return bmp_core_file(width, height); }, ".bmp", E::NoResolutionField},
        {"NoExtension", jpeg, "", E::UnknownExtension},
        {"JpegWithoutEoiToJpeg", [jpeg] { return cut(jpeg(), 2); }, ".jpg", E::SourceEndsEarly},
        {"JpegWithoutEoiToPng", [jpeg] { return cut(jpeg(), 2); }, ".png", E::SourceEndsEarly},
        {"JpegCutInItsScanToPng", [jpeg] { return cut(jpeg(), 40); }, ".png", E::SourceEndsEarly},
        {"PngWithoutIendToPng", [png] { return cut(png(), 12); }, ".png", E::SourceEndsEarly},
        {"PngWithShortIdatToJpeg", [png] { return cut(png(), 20); }, ".jpg", E::SourceEndsEarly},
        {"PngClaimingHugePixels", [] { return PngBuilder().ihdr(40000, 40000).idat().iend().build(); }, ".jpg",
         E::SourceTooLarge},
        {"JpegWiderThanLibjpegReads",
         [] { return JpegBuilder().jfif(1, 72, 72).sof(65535, 65535).sos().eoi().build(); }, ".png", E::SourceTooLarge},
        {"NotAnImage", [] { return bytes_of("plain text, no picture"); }, ".png", E::SourceNotAnImage},
        {"TwoPageTiffIntoJpeg",
         [] { return tiff_with_second_directory(pattern_image(width, height, QImage::Format_RGB32), 0); }, ".jpg",
         E::SeveralPictures},
        {"TwoPageTiffIntoPng",
         [] { return tiff_with_second_directory(pattern_image(width, height, QImage::Format_RGB32), 2); }, ".png",
         E::SeveralPictures},
        {"LabTiffWithItsProfileIntoJpeg",
         [] {
             // A minimal ICC profile: the first four bytes are its big-endian size, so 200 goes
             // into byte 3. The header has the device class at 12, followed by the colour space
             // and the connection space, and the signature "acsp" at 36.
             Bytes icc(200, 0);
             icc[3] = 200;
             std::copy_n("prtrLab Lab ", 12, icc.begin() + 12);
             std::copy_n("acsp", 4, icc.begin() + 36);
             // Photometric value 8 is CIE L*a*b*, with three samples per pixel, matching the "Lab
             // " in the profile.
             return TiffBuilder().size(width, height).shorts(262, {8}).shorts(277, {3}).resolution({72, 1}, {72, 1}, 2)
                 .entry(34675, 7, static_cast<std::uint32_t>(icc.size()), icc).build();
         },
         ".jpg", E::TiffColoursNotReadable},
        {"AnimatedGifIsNotCutToItsFirstFrame", [] { return two_frame_gif(); }, ".png", E::SeveralPictures},
        {"AnimatedGifIntoJpeg", [] { return two_frame_gif(); }, ".jpg", E::SeveralPictures},
    };
}

class Refuses : public testing::TestWithParam<Refusal> {};

TEST_P(Refuses, AndWritesNothing) {
    const Refusal& row = GetParam();
    TempDir dir;
    const Bytes old = bytes_of("the file that was there");
    // For the row without an extension this is simply "vorhanden", so that case too has an
    // existing target.
    const auto existing = dir.write("vorhanden" + row.extension, old);
    const auto fresh = dir.path() / ("neu" + row.extension);
    const Bytes source = row.make();
    // The same source is tried on both targets, since a refusal must neither damage an old file
    // nor leave a new one.
    for (const auto& target : {existing, fresh}) {
        const auto failure = convert_to_300dpi(source, target);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->error, row.error) << conversion_failure_text(*failure);
    }
    EXPECT_EQ(read_file(existing), old);
    // The directory listing catches more than the missing target: a temporary file left behind
    // would fail here as well.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{existing.filename().string()});
}

INSTANTIATE_TEST_SUITE_P(Sources, Refuses, testing::ValuesIn(refusals()),
                         [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST(ConvertToItself, ReplacesTheSourceFileWhole) {
    TempDir dir;
    for (const char* name : {"selbst.jpg", "selbst.png"}) {
        const QImage image = pattern_image(width, height, QImage::Format_RGB32);
        const auto path = dir.write(name, encode(image, std::string(name).ends_with("jpg") ? "jpeg" : "png"));
        // The converter gets the bytes, not the path, so the source is fully in memory before its
        // file is replaced. `held` also serves as the reference afterwards.
        const Bytes held = read_file(path);
        ASSERT_EQ(convert_to_300dpi(held, path), std::nullopt);
        const Bytes out = read_file(path);
        expect_reads_300_whole(out, width, height);
        // Holds for the JPEG as well: from a format into itself the pixels must stay exactly the
        // same, which another lossy encoding would not ensure.
        EXPECT_EQ(decode(out), decode(held));
    }
    // Both names share one directory, so this also shows that neither run left a temporary or
    // backup file.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"selbst.jpg", "selbst.png"}));
}

TEST(ConvertToItself, ATargetThatCannotBeCreatedGivesTheSystemsReason) {
    TempDir dir;
    const auto file = dir.write("datei", bytes_of("x"));
    // The target's parent is an ordinary file, so creating it fails for every user; a
    // write-protected directory would not stop root.
    const auto failure = convert_to_300dpi(encode(pattern_image(4, 4, QImage::Format_RGB32), "jpeg"), file / "b.jpg");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error, ConversionError::CannotCreate);
    // The expected text is built with system_reason, so the test does not depend on which error
    // the system reports.
    EXPECT_EQ(conversion_failure_text(*failure), "Die Datei konnte nicht angelegt werden: " + system_reason(failure->os_reason) + ".");
    EXPECT_TRUE(failure->os_reason);
}

TEST(ConversionTexts, EachReasonHasItsOwnSentence) {
    std::set<std::string> seen;
    // Casting each number works only while the enumerators run from 0 without gaps and
    // last_conversion_error names the last one. A new error added behind it would not be tested.
    for (int e = 0; e <= static_cast<int>(last_conversion_error); ++e) {
        const std::string text = conversion_failure_text({static_cast<ConversionError>(e), {}});
        // insert() reports false for a text already in the set, so two errors sharing a sentence
        // are found.
        EXPECT_TRUE(seen.insert(text).second) << "twice: " << text;
        EXPECT_EQ(text.back(), '.');
    }
    // With a system error code the reason follows the colon; the loop above passes an empty code
    // and so covers the sentences without one.
    EXPECT_EQ(conversion_failure_text({ConversionError::CannotWrite, std::make_error_code(std::errc::no_space_on_device)}),
              "Die Datei konnte nicht geschrieben werden: Kein Platz mehr auf dem Datenträger.");
    EXPECT_EQ(conversion_failure_text({ConversionError::JpegCannotHoldTransparency, {}}),
              "JPEG kann keine Transparenz speichern: bitte als PNG speichern.");
    EXPECT_EQ(conversion_failure_text({ConversionError::PngCannotHoldCmyk, {}}),
              "PNG kann keine CMYK-Farben speichern: bitte als TIFF speichern.");
}

}  // namespace
}  // namespace korvane::test
