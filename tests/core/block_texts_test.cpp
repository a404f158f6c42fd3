// The result block's texts, to the letter: the worked examples and the edge cases, from
// fixture files through the whole analysis.
#include "core/texts/block_texts.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/measure/analysis.hpp"
#include "core/formats/image_header.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/core/test_values.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane {
namespace {

using namespace test;

// Both verdicts are compared whole, so any change of wording in verdict_text fails every row that
// expects it. They are initialised before block_cases, which copies them; in another source file
// that order would not be guaranteed.
const std::string red = "Diese Datei hat keine Druckqualität";
const std::string green = "Diese Datei hat Druckqualität und kann so Verwendet werden";

// One file's bytes and the three lines expected of it. The expectations are written out by hand
// rather than computed, so a change in rounding or number formatting shows up as a text
// difference.
struct BlockCase {
    std::string name;
    Bytes file;
    std::string width_line;
    std::string height_line;
    std::string verdict;
};

// GoogleTest prints the parameter of a failing case through this. Without it the report would show
// a raw byte dump of the struct instead of the row's name.
std::ostream& operator<<(std::ostream& out, const BlockCase& c) { return out << c.name; }

// Unit 1 in JFIF means dots per inch, and the density comes from this one field. JFIF stores whole
// 16-bit numbers, so a row that needs a fraction has to use exif_jpeg instead.
Bytes jpeg(std::uint16_t w, std::uint16_t h, std::uint16_t x_dpi, std::uint16_t y_dpi) {
    return JpegBuilder().jfif(1, x_dpi, y_dpi).sof(w, h).sos().eoi().build();
}

Bytes exif_jpeg(std::uint16_t w, std::uint16_t h, std::pair<std::uint32_t, std::uint32_t> x,
                std::pair<std::uint32_t, std::uint32_t> y) {
    return JpegBuilder().exif(TiffBuilder(ByteOrder::Big).resolution(x, y, 2).build()).sof(w, h).sos().eoi().build();
}

// Centimetres are pixels / DPI * 2.54 at two decimals: 600 / 72 * 2.54 = 21.1667 gives 21.17.
// Green needs at least 300 on both axes. A metric value counts as the whole DPI it was rounded or
// cut from: 11811 per metre is 299.9994 but passes as 300, while 299.9994 stored per inch stays
// red, and 11810 per metre stays 299.974. Photoshop values are 16.16 fixed point, so 150 << 16 is
// 150 and (300 << 16) - 1 is just under 300.
const BlockCase block_cases[] = {
    // The worked examples
    {"example_600x400_at_72", jpeg(600, 400, 72, 72), "Bildbreite: 21.17 cm, 600 Pixel, 72 DPI",
     "Bildhöhe: 14.11 cm, 400 Pixel, 72 DPI", red},
    {"example_900x600_at_300", jpeg(900, 600, 300, 300), "Bildbreite: 7.62 cm, 900 Pixel, 300 DPI",
     "Bildhöhe: 5.08 cm, 600 Pixel, 300 DPI", green},
    {"example_591x118_at_300", jpeg(591, 118, 300, 300), "Bildbreite: 5.0 cm, 591 Pixel, 300 DPI",
     "Bildhöhe: 1.0 cm, 118 Pixel, 300 DPI", green},
    {"example_600x400_at_300x150", jpeg(600, 400, 300, 150), "Bildbreite: 5.08 cm, 600 Pixel, 300 DPI",
     "Bildhöhe: 6.77 cm, 400 Pixel, 150 DPI", red},
    {"converted_600x400_at_300", PngBuilder().ihdr(600, 400).phys(11811, 11811, 1).idat().iend().build(),
     "Bildbreite: 5.08 cm, 600 Pixel, 300 DPI", "Bildhöhe: 3.39 cm, 400 Pixel, 300 DPI", green},

    // The verdict
    {"300_x_299_falls_short", jpeg(300, 300, 300, 299), "Bildbreite: 2.54 cm, 300 Pixel, 300 DPI",
     "Bildhöhe: 2.55 cm, 300 Pixel, 299 DPI", red},
    {"299_x_300_falls_short", jpeg(300, 300, 299, 300), "Bildbreite: 2.55 cm, 300 Pixel, 299 DPI",
     "Bildhöhe: 2.54 cm, 300 Pixel, 300 DPI", red},
    {"high_horizontal_low_vertical", jpeg(6000, 100, 1200, 72), "Bildbreite: 12.7 cm, 6000 Pixel, 1200 DPI",
     "Bildhöhe: 3.53 cm, 100 Pixel, 72 DPI", red},
    {"few_pixels_still_pass", jpeg(1, 1, 300, 300), "Bildbreite: 0.01 cm, 1 Pixel, 300 DPI",
     "Bildhöhe: 0.01 cm, 1 Pixel, 300 DPI", green},
    {"fraction_just_below_300", exif_jpeg(600, 600, {2999994, 10000}, {2999994, 10000}),
     "Bildbreite: 5.08 cm, 600 Pixel, 299.9994 DPI", "Bildhöhe: 5.08 cm, 600 Pixel, 299.9994 DPI", red},
    {"inch_fraction_299_999", exif_jpeg(600, 600, {299999, 1000}, {300, 1}),
     "Bildbreite: 5.08 cm, 600 Pixel, 299.999 DPI", "Bildhöhe: 5.08 cm, 600 Pixel, 300 DPI", red},

    // Dividing before multiplying
    {"120_at_96_is_3_17", jpeg(120, 270, 96, 72), "Bildbreite: 3.17 cm, 120 Pixel, 96 DPI",
     "Bildhöhe: 9.53 cm, 270 Pixel, 72 DPI", red},

    // Rounding by the exact value, halves to even
    {"25_at_508_is_0_12", jpeg(25, 75, 508, 508), "Bildbreite: 0.12 cm, 25 Pixel, 508 DPI",
     "Bildhöhe: 0.38 cm, 75 Pixel, 508 DPI", green},
    {"450_at_72_is_15_88", jpeg(450, 450, 72, 72), "Bildbreite: 15.88 cm, 450 Pixel, 72 DPI",
     "Bildhöhe: 15.88 cm, 450 Pixel, 72 DPI", red},
    {"535_at_508_is_2_67", jpeg(535, 535, 508, 508), "Bildbreite: 2.67 cm, 535 Pixel, 508 DPI",
     "Bildhöhe: 2.67 cm, 535 Pixel, 508 DPI", green},

    // Whole centimetres keep one decimal
    {"600_at_254_is_6_0", jpeg(600, 1, 254, 600), "Bildbreite: 6.0 cm, 600 Pixel, 254 DPI",
     "Bildhöhe: 0.0 cm, 1 Pixel, 600 DPI", red},

    // Metric units
    {"png_11811_per_metre_passes", PngBuilder().ihdr(600, 400).phys(11811, 11811, 1).idat().iend().build(),
     "Bildbreite: 5.08 cm, 600 Pixel, 300 DPI", "Bildhöhe: 3.39 cm, 400 Pixel, 300 DPI", green},
    {"png_11810_per_metre_falls_short", PngBuilder().ihdr(600, 400).phys(11810, 11810, 1).idat().iend().build(),
     "Bildbreite: 5.08 cm, 600 Pixel, 299.974 DPI", "Bildhöhe: 3.39 cm, 400 Pixel, 299.974 DPI", red},
    {"png_2835_per_metre_is_72", PngBuilder().ihdr(600, 400).phys(2835, 2835, 1).idat().iend().build(),
     "Bildbreite: 21.17 cm, 600 Pixel, 72 DPI", "Bildhöhe: 14.11 cm, 400 Pixel, 72 DPI", red},
    {"bmp_3780_per_metre_is_96", bmp_file(960, 480, 3780, 3780), "Bildbreite: 25.4 cm, 960 Pixel, 96 DPI",
     "Bildhöhe: 12.7 cm, 480 Pixel, 96 DPI", red},
    {"jfif_118_per_cm_passes", JpegBuilder().jfif(2, 118, 118).sof(600, 400).sos().eoi().build(),
     "Bildbreite: 5.08 cm, 600 Pixel, 300 DPI", "Bildhöhe: 3.39 cm, 400 Pixel, 300 DPI", green},
    {"exif_11811_100_per_cm_passes",
     JpegBuilder().exif(TiffBuilder().resolution({11811, 100}, {11811, 100}, 3).build()).sof(600, 400).sos().eoi().build(),
     "Bildbreite: 5.08 cm, 600 Pixel, 300 DPI", "Bildhöhe: 3.39 cm, 400 Pixel, 300 DPI", green},

    // Several fields: the lowest on each axis, with its kind
    {"lowest_of_three_fields",
     JpegBuilder().jfif(1, 300, 300).exif(TiffBuilder().resolution({600, 1}, {72, 1}, 2).build())
         .photoshop(150 << 16, 600 << 16).sof(600, 400).sos().eoi().build(),
     "Bildbreite: 10.16 cm, 600 Pixel, 150 DPI", "Bildhöhe: 14.11 cm, 400 Pixel, 72 DPI", red},
    {"lowest_is_a_photoshop_fraction",
     JpegBuilder().jfif(1, 300, 300).photoshop((300 << 16) - 1, 300 << 16).sof(600, 400).sos().eoi().build(),
     "Bildbreite: 5.08 cm, 600 Pixel, 299.99998474121094 DPI", "Bildhöhe: 3.39 cm, 400 Pixel, 300 DPI", red},
    {"photoshop_72_after_a_phut_resource_beside_jfif_300",
     JpegBuilder().jfif(1, 300, 300)
         .photoshop_resources(concat(photoshop_resource(0x0404, Bytes(5, 7), "PHUT"),
                                     photoshop_resource(0x03ED, photoshop_resolution_info(72 << 16, 72 << 16))))
         .sof(600, 400).sos().eoi().build(),
     "Bildbreite: 21.17 cm, 600 Pixel, 72 DPI", "Bildhöhe: 14.11 cm, 400 Pixel, 72 DPI", red},
    {"png_phys_passes_exif_does_not",
     PngBuilder().ihdr(600, 400).phys(11811, 11811, 1).exif(TiffBuilder().resolution({72, 1}, {72, 1}).build()).idat().iend()
         .build(),
     "Bildbreite: 21.17 cm, 600 Pixel, 72 DPI", "Bildhöhe: 14.11 cm, 400 Pixel, 72 DPI", red},

    // Other formats
    {"tiff_mm", TiffBuilder(ByteOrder::Big).size(900, 600).resolution({300, 1}, {300, 1}, 2).build(),
     "Bildbreite: 7.62 cm, 900 Pixel, 300 DPI", "Bildhöhe: 5.08 cm, 600 Pixel, 300 DPI", green},
    {"webp_exif", WebpBuilder().vp8x(900, 600).vp8(900, 600).exif(TiffBuilder().resolution({300, 1}, {300, 1}).build()).build(),
     "Bildbreite: 7.62 cm, 900 Pixel, 300 DPI", "Bildhöhe: 5.08 cm, 600 Pixel, 300 DPI", green},
};

class BlockTable : public ::testing::TestWithParam<BlockCase> {};

// Each row runs from bytes to text, so a failure here may come from the format reader, the choice
// of the lowest field, the arithmetic or the wording. The tests on facts() below leave out the
// reader and help to tell these apart.
TEST_P(BlockTable, Texts) {
    const BlockCase& c = GetParam();
    const auto result = analyse_bytes(c.file);
    // This has to stop the test, because std::get<Analysis> below throws when the variant holds a
    // Failure. The streamed std::get<Failure> is evaluated only when the assertion has failed, so
    // it does not throw on success.
    ASSERT_TRUE(std::holds_alternative<Analysis>(result)) << static_cast<int>(std::get<Failure>(result));
    const auto& a = std::get<Analysis>(result);
    EXPECT_EQ(width_line(a), c.width_line);
    EXPECT_EQ(height_line(a), c.height_line);
    EXPECT_EQ(verdict_text(a), c.verdict);
    // The flag is checked against the row's verdict text, so flag and sentence cannot drift apart.
    // A row with a third verdict text would be taken here as not falling short.
    EXPECT_EQ(a.falls_short, c.verdict == red);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores. The empty first argument leaves the tests without an instantiation
// prefix.
INSTANTIATE_TEST_SUITE_P(, BlockTable, ::testing::ValuesIn(block_cases),
                         [](const auto& info) { return info.param.name; });

// Values no reader makes from a file, through the facts alone.
ImageInfo facts(std::uint32_t w, std::uint32_t h, Dpi x, Dpi y) {
    ImageInfo info;
    info.width = w;
    info.height = h;
    info.fields.push_back({FieldKind::Exif, "", x, y});
    return info;
}

// A Dpi remembers whether it was a whole number or a fraction: whole(300) prints as 300,
// fraction(300) as 300.0. The verdict looks at the value alone, so both pass.
TEST(BlockFromFacts, AFractionOfExactly300PassesAndShowsAs300_0) {
    const auto a = std::get<Analysis>(analyse_info(facts(600, 400, fraction(300), fraction(300))));
    EXPECT_EQ(width_line(a), "Bildbreite: 5.08 cm, 600 Pixel, 300.0 DPI");
    EXPECT_EQ(height_line(a), "Bildhöhe: 3.39 cm, 400 Pixel, 300.0 DPI");
    EXPECT_EQ(verdict_text(a), green);
}

// The vertical 300 passes, so the red verdict comes from the width alone. Rounding the shown value
// would print 300 DPI beside a verdict that says the file falls short.
TEST(BlockFromFacts, AFractionJustBelow300IsShownInFull) {
    const auto a = std::get<Analysis>(analyse_info(facts(600, 400, fraction(299.9994), whole(300))));
    EXPECT_EQ(width_line(a), "Bildbreite: 5.08 cm, 600 Pixel, 299.9994 DPI");
    EXPECT_EQ(verdict_text(a), red);
}

// The doubles are compared exactly, not within a tolerance, because the order of the operations is
// part of what is tested.
TEST(BlockFromFacts, MeasurementsAreKept) {
    const auto a = std::get<Analysis>(analyse_info(facts(120, 270, whole(96), whole(72))));
    EXPECT_EQ(a.x_dpi, whole(96));
    EXPECT_EQ(a.y_dpi, whole(72));
    EXPECT_EQ(a.cmwidth, 120.0 / 96 * 2.54);
    EXPECT_NE(a.cmwidth, 120.0 * 2.54 / 96);  // the order decides the last bit
    // On paper 120 / 96 * 2.54 is 3.175, halfway between 3.17 and 3.18, so the last bit of the
    // unrounded double decides which of them is shown.
    EXPECT_EQ(a.cmwidthround, 3.17);
    EXPECT_EQ(a.cmheightround, 9.53);
    EXPECT_EQ(a.info.width, 120u);
}

// Both fields are worth 300, but they would print differently, as 300 and 300.0. A later field
// must therefore be strictly lower to replace an earlier one; replacing on equality would change
// the text.
TEST(BlockFromFacts, ATieKeepsTheFirstFieldsKind) {
    ImageInfo info = facts(600, 400, whole(300), whole(300));
    info.fields.push_back({FieldKind::Jfif, "", fraction(300), fraction(300)});
    const auto a = std::get<Analysis>(analyse_info(info));
    EXPECT_EQ(a.x_dpi, whole(300));
    EXPECT_EQ(a.y_dpi, whole(300));
}

// No field at all and a field of zero are separate failures with separate texts. One zero axis is
// enough, whether whole or fractional, and it must be caught before the pixels are divided by it.
TEST(BlockFromFacts, Failures) {
    ImageInfo none;
    none.width = 5;
    none.height = 5;
    EXPECT_EQ(std::get<Failure>(analyse_info(none)), Failure::NoResolution);
    EXPECT_EQ(std::get<Failure>(analyse_info(facts(5, 5, whole(0), whole(300)))), Failure::ZeroResolution);
    EXPECT_EQ(std::get<Failure>(analyse_info(facts(5, 5, whole(300), fraction(0)))), Failure::ZeroResolution);
}

// Spaces, backslashes and umlauts pass through without quoting or escaping. An empty path still
// gives the label with its trailing space.
TEST(BlockTexts, PathLineShowsThePathAsGiven) {
    EXPECT_EQ(path_line("/home/anna/Bilder/Foto 1.jpg"), "Datei: /home/anna/Bilder/Foto 1.jpg");
    EXPECT_EQ(path_line("C:\\Users\\Jörg\\bild.png"), "Datei: C:\\Users\\Jörg\\bild.png");
    EXPECT_EQ(path_line(""), "Datei: ");
}

TEST(BlockTexts, FailureTextsAreGermanSentences) {
    EXPECT_EQ(failure_text(Failure::Unreadable), "Die Datei kann nicht gelesen werden.");
    EXPECT_EQ(failure_text(Failure::NotAnImage),
              "Die Datei ist kein Bild, das Korvane lesen kann (JPEG, PNG, TIFF, BMP, WebP, GIF).");
    EXPECT_EQ(failure_text(Failure::Damaged), "Die Datei ist beschädigt.");
    EXPECT_EQ(failure_text(Failure::NoResolution), "Die Datei gibt keine Auflösung an.");
    EXPECT_EQ(failure_text(Failure::ZeroResolution), "Die Datei gibt eine Auflösung von 0 DPI an.");
    // The detail goes in brackets before the full stop, in whatever language it arrives. Without a
    // detail the message equals failure_text, as the last check shows.
    EXPECT_EQ(failure_message(Failure::Unreadable, "Permission denied"),
              "Die Datei kann nicht gelesen werden (Permission denied).");
    EXPECT_EQ(failure_message(Failure::Damaged), "Die Datei ist beschädigt.");
}

TEST(BlockTexts, FieldLines) {
    const auto info = std::get<ImageInfo>(read_image_header(
        PngBuilder().ihdr(6, 4).phys(11810, 11811, 1).exif(TiffBuilder().resolution({72, 1}, {299999, 1000}).build())
            .idat().iend().build()));
    // The lines below index into the fields, so a wrong count has to end the test here. The order
    // matters too: pHYs comes before Exif, as in the file.
    ASSERT_EQ(info.fields.size(), 2u);
    // The line shows the stored numbers first, then what they mean in DPI: 11810 * 0.0254 =
    // 299.974, while 11811 is taken as 300.
    EXPECT_EQ(field_line(info.fields[0]), "PNG pHYs: 11810 x 11811 pro Meter = 299.974 x 300 DPI");
    EXPECT_EQ(field_line(info.fields[1]), "Exif: 72/1 x 299999/1000 pro Zoll = 72 x 299.999 DPI");
    EXPECT_EQ(field_name(FieldKind::Jfif), "JFIF");
    EXPECT_EQ(field_name(FieldKind::Photoshop), "Photoshop");
    EXPECT_EQ(field_name(FieldKind::BmpInfo), "BMP");
    EXPECT_EQ(field_name(FieldKind::Tiff), "TIFF");
}

// --details names the fields in PNG text chunks, and the metric values writers cut off.
TEST(BlockTexts, FieldLinesOfPngTextsAndCutOffMetricValues) {
    using Text = PngBuilder::Text;
    // Unit 3 is the centimetre. The two axes differ so that swapped values would show.
    const std::string xmp = "<x:xmpmeta><rdf:Description xmlns:tiff='http://ns.adobe.com/tiff/1.0/' "
                            "tiff:XResolution='11811/100' tiff:YResolution='150/1' tiff:ResolutionUnit='3'/></x:xmpmeta>";
    // The explicit length 6 keeps the two zero bytes after "Exif", where a plain string_view would
    // end at the first. The resolutions are stored as SHORT with no unit tag, so the line shows 72
    // without a denominator and falls back to inches. The XMP chunk follows the image data, so the
    // reader must not stop at IDAT.
    const auto info = std::get<ImageInfo>(read_image_header(
        PngBuilder().ihdr(6, 4).phys(2834, 3779, 1)
            .raw_profile(Text::zTXt, "exif", concat(bytes_of(std::string_view("Exif\0\0", 6)),
                                                    TiffBuilder().shorts(0x011A, {72}).shorts(0x011B, {96}).build()))
            .idat().raw_profile(Text::tEXt, "xmp", bytes_of(xmp)).iend().build()));
    ASSERT_EQ(info.fields.size(), 3u);
    // 2834 * 0.0254 is 71.98 and 3779 * 0.0254 is 95.99; both are what remains of 72 and 96 DPI
    // when the decimals per metre are dropped, so the whole values are shown.
    EXPECT_EQ(field_line(info.fields[0]), "PNG pHYs: 2834 x 3779 pro Meter = 72 x 96 DPI");
    EXPECT_EQ(field_line(info.fields[1]), "PNG-Text Exif: 72 x 96 pro Zoll = 72 x 96 DPI");
    // 118.11 * 2.54 is 299.9994 and is taken as 300; 150 * 2.54 is 381.
    EXPECT_EQ(field_line(info.fields[2]), "PNG-Text XMP: 11811/100 x 150/1 pro cm = 300 x 381 DPI");
}

}  // namespace
}  // namespace korvane
