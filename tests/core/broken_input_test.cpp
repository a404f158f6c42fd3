// Broken and foreign files: each ends in its reason, none reads past its bytes (run this
// under ASan and UBSan too).
#include <gtest/gtest.h>

#include <string>

#include "core/measure/analysis.hpp"
#include "core/texts/block_texts.hpp"
#include "core/formats/image_header.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane {
namespace {

using namespace test;
using namespace std::string_view_literals;
// A TIFF names its byte order in its first two bytes, II for little endian and MM for big, so the
// cases spell it the same way. Offsets and counts are decoded through this order, which is why
// loops and bad offsets are tried in both.
constexpr auto II = ByteOrder::Little;
constexpr auto MM = ByteOrder::Big;

// One row of the table: a file built in memory and the single reason its analysis must end in. The
// table holds refusals only; files that must read are covered by the separate tests further down.
struct BrokenCase {
    // GoogleTest makes this the last part of the test's name, so it must be unique in the table
    // and hold only ASCII letters, digits and underscores.
    std::string name;
    Bytes file;
    // Compared exactly, so a file refused for another reason than this one fails its test too.
    Failure reason;
};

// GoogleTest prints a parameter through this operator when a test fails; without it the message
// would show the raw contents of the struct instead of the row's name.
std::ostream& operator<<(std::ostream& out, const BrokenCase& c) { return out << c.name; }

// Leaves out the JFIF segment on purpose: Exif is then the only place a resolution could come
// from, and no good density beside it can hide how a broken Exif block is handled.
Bytes jpeg_exif(const Bytes& tiff) { return JpegBuilder().exif(tiff).sof(600, 400).sos().eoi().build(); }
// Meant as an Exif payload, not as a picture: it carries no width or height, and a standalone TIFF
// without a width is expected to be Damaged.
Bytes res300(ByteOrder o) { return TiffBuilder(o).resolution({300, 1}, {300, 1}, 2).build(); }

// The table cuts this file by offset: SOI (2 bytes) and the JFIF segment (18) end at 20, and the
// 19 bytes of SOF end at 39. A cut at 25 therefore falls inside SOF. These constants must stay
// above the table, because objects in one source file are initialised from top to bottom and the
// table copies from them.
const Bytes good_jpeg = JpegBuilder().jfif(1, 300, 300).sof(600, 400).sos().eoi().build();
// 11811 pixels per metre is 300 dpi (300 / 0.0254 = 11811.02). The offsets used for cuts are 8 for
// the signature, then 25 for IHDR and 21 for pHYs, so 54 ends just before IDAT. Dropping the last
// 14 bytes removes the 12 of IEND and 2 of IDAT's CRC.
const Bytes good_png = PngBuilder().ihdr(600, 400).phys(11811, 11811, 1).idat().iend().build();
// Big endian, while the other TIFF cases are split over both orders. The last argument of
// resolution is the unit, where 2 means inch; the table uses 1, no unit, to get NoResolution.
const Bytes good_tiff = TiffBuilder(MM).size(600, 400).resolution({300, 1}, {300, 1}, 2).build();
// The Exif chunk stands last and is this file's only source of a resolution. Cutting 4 bytes off
// the end thus damages metadata rather than picture data, and the expected reason is Damaged, not
// EndsEarly.
const Bytes good_webp = WebpBuilder().vp8x(600, 400).vp8(600, 400).exif(res300(II)).build();

// Gives the 13 data bytes of an IHDR chunk, so that a case can wrap valid contents in a chunk
// whose CRC alone is wrong. PNG stores its numbers big endian.
Bytes ihdr_data(std::uint32_t w, std::uint32_t h) {
    Bytes d;
    put_u32(d, w, ByteOrder::Big);
    put_u32(d, h, ByteOrder::Big);
    // Bit depth 8 and colour type 2 (RGB), then compression, filter and interlace methods, all 0.
    append(d, Bytes{8, 2, 0, 0, 0});
    return d;
}

// The rows are grouped by where reading stops. A fault met before the image data is Damaged; a
// file whose headers read but whose data or end marker is missing is EndsEarly. After IDAT the two
// still differ: a tEXt length of 1000 running past the end is EndsEarly, while 0x80000000 is above
// PNG's limit of 2^31 - 1 and stays Damaged. In the last group a zero wins over a good value: JFIF
// at 300 beside a Photoshop field with a zero axis gives ZeroResolution, not 300.
const BrokenCase broken_cases[] = {
    // Not an image Korvane reads
    {"empty", {}, Failure::NotAnImage},
    {"one_byte", {0xFF}, Failure::NotAnImage},
    {"a_few_bytes_of_text", bytes_of("hello"), Failure::NotAnImage},
    {"pdf", bytes_of("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"), Failure::NotAnImage},
    {"bigtiff_without_directories", Bytes{'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Failure::Damaged},
    {"bigtiff_with_another_offset_size", Bytes{'I', 'I', 43, 0, 4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0}, Failure::Damaged},
    {"riff_but_not_webp", bytes_of("RIFF\x04\0\0\0WAVE"sv), Failure::NotAnImage},
    {"gif_unknown_version", bytes_of("GIF88a\x01\0\x01\0"sv), Failure::NotAnImage},
    {"png_signature_damaged", cut_to(good_png, 7), Failure::NotAnImage},

    // JPEG
    {"jpeg_soi_only", {0xFF, 0xD8}, Failure::Damaged},
    {"jpeg_a_few_bytes", {0xFF, 0xD8, 0xFF, 0xE0, 0x00}, Failure::Damaged},
    {"jpeg_cut_in_sof", cut_to(good_jpeg, 25), Failure::Damaged},
    {"jpeg_cut_before_sos", cut_to(good_jpeg, 20 + 19), Failure::Damaged},
    {"jpeg_segment_length_past_the_end", JpegBuilder().segment_raw(0xE0, 0x4000, Bytes(10, 0)).build(),
     Failure::Damaged},
    {"jpeg_sof_length_past_the_end", JpegBuilder().segment_raw(0xC0, 17, Bytes{8, 1, 0x90, 2, 0x58}).build(),
     Failure::Damaged},
    {"jpeg_segment_length_below_2", JpegBuilder().segment_raw(0xE0, 1, Bytes(10, 0)).sof(1, 1).sos().eoi().build(),
     Failure::Damaged},
    {"jpeg_sof_too_short_for_its_size", JpegBuilder().segment(0xC0, Bytes{8, 0, 4}).sos().eoi().build(), Failure::Damaged},
    {"jpeg_no_sof_before_sos", JpegBuilder().jfif(1, 300, 300).sos().eoi().build(), Failure::Damaged},
    {"jpeg_eoi_before_sof", JpegBuilder().jfif(1, 300, 300).eoi().build(), Failure::Damaged},
    {"jpeg_second_soi", JpegBuilder().raw({0xFF, 0xD8}).sof(1, 1).sos().eoi().build(), Failure::Damaged},
    {"jpeg_garbage_between_segments", JpegBuilder().jfif(1, 300, 300).raw({0x12}).sof(1, 1).sos().eoi().build(),
     Failure::Damaged},
    {"jpeg_only_fill_bytes", JpegBuilder().raw(Bytes(100, 0xFF)).build(), Failure::Damaged},
    {"jpeg_zero_height", JpegBuilder().sof(600, 0).sos().eoi().build(), Failure::Damaged},
    {"jpeg_zero_width", JpegBuilder().sof(0, 400).sos().eoi().build(), Failure::Damaged},
    {"jpeg_exif_not_tiff", jpeg_exif(bytes_of("garbage!")), Failure::Damaged},
    {"jpeg_exif_empty", jpeg_exif({}), Failure::Damaged},
    {"jpeg_exif_ifd0_past_the_end_II", jpeg_exif(TiffBuilder(II).first_ifd_raw(0x10000).build()), Failure::Damaged},
    {"jpeg_exif_ifd0_past_the_end_MM", jpeg_exif(TiffBuilder(MM).first_ifd_raw(0xFFFFFFFF).build()), Failure::Damaged},
    {"jpeg_exif_ifd0_inside_the_header", jpeg_exif(TiffBuilder(II).first_ifd_raw(0).build()), Failure::Damaged},
    {"jpeg_exif_ifd_entries_past_the_end", jpeg_exif(cut_to(res300(II), 20)), Failure::Damaged},
    {"jpeg_exif_ifd_loop_II", jpeg_exif(TiffBuilder(II).resolution({300, 1}, {300, 1}).link(0, 0).build()),
     Failure::Damaged},
    {"jpeg_exif_ifd_loop_MM",
     jpeg_exif(TiffBuilder(MM).resolution({300, 1}, {300, 1}).next_ifd().next_ifd().link(2, 1).build()),
     Failure::Damaged},
    {"jpeg_exif_ifd1_past_the_end", jpeg_exif(TiffBuilder(MM).resolution({300, 1}, {300, 1}).link_raw(0, 99999).build()),
     Failure::Damaged},
    {"jpeg_exif_resolution_offset_past_the_end_II",
     jpeg_exif(TiffBuilder(II).entry_at(tiff_tag::XResolution, tiff_type::Rational, 1, 0xFFFFFFF8)
                   .rationals(tiff_tag::YResolution, {{300, 1}}).build()),
     Failure::Damaged},
    {"jpeg_exif_resolution_count_past_the_end_MM",
     jpeg_exif(TiffBuilder(MM).rationals(tiff_tag::XResolution, {{300, 1}})
                   .entry_at(tiff_tag::YResolution, tiff_type::Rational, 0xFFFFFFFF, 8).build()),
     Failure::Damaged},
    {"jpeg_exif_unit_offset_past_the_end",
     jpeg_exif(TiffBuilder(II).resolution({300, 1}, {300, 1}).entry_at(tiff_tag::ResolutionUnit, tiff_type::Short, 5, 4000)
                   .build()),
     Failure::Damaged},

    // PNG
    {"png_signature_only", cut_to(good_png, 8), Failure::Damaged},
    {"png_cut_in_ihdr", cut_to(good_png, 20), Failure::Damaged},
    {"png_cut_before_idat", cut_to(good_png, 8 + 25 + 21), Failure::Damaged},
    {"png_chunk_length_past_the_end", PngBuilder().ihdr(6, 4).chunk_raw("pHYs", 0x10000, Bytes(9, 0), 0).build(),
     Failure::Damaged},
    {"png_chunk_length_above_2_31", PngBuilder().ihdr(6, 4).chunk_raw("tEXt", 0x80000000, {}, 0).idat().iend().build(),
     Failure::Damaged},
    {"png_first_chunk_not_ihdr", PngBuilder().phys(11811, 11811, 1).ihdr(6, 4).idat().iend().build(), Failure::Damaged},
    {"png_second_ihdr", PngBuilder().ihdr(6, 4).ihdr(6, 4).idat().iend().build(), Failure::Damaged},
    {"png_ihdr_bad_crc", PngBuilder().chunk_bad_crc("IHDR", ihdr_data(6, 4)).idat().iend().build(), Failure::Damaged},
    {"png_ihdr_wrong_length", PngBuilder().chunk("IHDR", Bytes(12, 1)).idat().iend().build(), Failure::Damaged},
    {"png_zero_width", PngBuilder().ihdr(0, 4).idat().iend().build(), Failure::Damaged},
    {"png_zero_height", PngBuilder().ihdr(6, 0).idat().iend().build(), Failure::Damaged},
    {"png_width_above_2_31", PngBuilder().ihdr(0x80000000, 4).idat().iend().build(), Failure::Damaged},
    {"png_iend_before_idat", PngBuilder().ihdr(6, 4).iend().build(), Failure::Damaged},
    {"png_exif_loop", PngBuilder().ihdr(6, 4).exif(TiffBuilder(MM).link(0, 0).build()).idat().iend().build(),
     Failure::Damaged},
    {"png_exif_not_tiff", PngBuilder().ihdr(6, 4).exif(bytes_of("nothing")).idat().iend().build(), Failure::Damaged},

    // TIFF
    {"tiff_header_only", Bytes{'M', 'M', 0, 42, 0, 0, 0, 8}, Failure::Damaged},
    {"tiff_a_few_bytes", Bytes{'I', 'I', 42, 0, 8}, Failure::Damaged},
    {"tiff_ifd0_past_the_end", TiffBuilder(II).size(6, 4).first_ifd_raw(0x7FFFFFFF).build(), Failure::Damaged},
    {"tiff_ifd_cut_short", cut_to(good_tiff, 30), Failure::Damaged},
    {"tiff_ifd_loop", TiffBuilder(II).size(6, 4).next_ifd().size(6, 4).link(1, 0).build(), Failure::Damaged},
    {"tiff_ifd_self_loop_MM", TiffBuilder(MM).size(6, 4).link(0, 0).build(), Failure::Damaged},
    {"tiff_no_width", TiffBuilder(MM).longs(tiff_tag::ImageLength, {4}).build(), Failure::Damaged},
    {"tiff_zero_width", TiffBuilder(II).size(0, 4).build(), Failure::Damaged},
    {"tiff_width_as_rational", TiffBuilder(II).rationals(tiff_tag::ImageWidth, {{6, 1}}).longs(257, {4}).build(),
     Failure::Damaged},
    {"tiff_resolution_offset_past_the_end",
     TiffBuilder(MM).size(6, 4).entry_at(tiff_tag::XResolution, tiff_type::Rational, 1, 0x7FFFFFF0)
         .rationals(tiff_tag::YResolution, {{300, 1}}).build(),
     Failure::Damaged},

    // BMP
    {"bmp_magic_only", bytes_of("BM"), Failure::Damaged},
    {"bmp_cut_in_info_header", cut_to(bmp_file(6, 4, 11811, 11811), 40), Failure::Damaged},
    {"bmp_info_header_size_past_the_end", [] {
         Bytes b = bmp_file(6, 4, 11811, 11811);
         // Offset 14 follows the 14-byte file header and holds the info header's own size. With
         // the largest 32-bit value, adding it to an offset in 32 bits would wrap round, so this
         // row also tries the reader's bounds arithmetic.
         set_u32(b, 14, 0xFFFFFFFF, ByteOrder::Little);
         return b;
     }(), Failure::Damaged},
    {"bmp_unknown_header_size", [] {
         Bytes b = bmp_file(6, 4, 11811, 11811);
         // A size of 8 lies well inside the file, so a bounds check alone would let it pass. It is
         // refused because no BMP header is that short; even the old core header has 12 bytes.
         set_u32(b, 14, 8, ByteOrder::Little);
         return b;
     }(), Failure::Damaged},
    {"bmp_zero_width", bmp_file(0, 4, 11811, 11811), Failure::Damaged},
    {"bmp_negative_width", bmp_file(-6, 4, 11811, 11811), Failure::Damaged},
    {"bmp_zero_height", bmp_file(6, 0, 11811, 11811), Failure::Damaged},
    {"bmp_height_int_min", bmp_file(6, INT32_MIN, 11811, 11811), Failure::Damaged},
    {"bmp_core_zero_size", bmp_core_file(0, 0), Failure::Damaged},

    // WebP
    {"webp_riff_header_only", bytes_of("RIFF\x04\0\0\0WEBP"sv), Failure::Damaged},
    {"webp_chunk_past_the_end", WebpBuilder().chunk_raw("VP8 ", 1000, Bytes(10, 0)).build(), Failure::Damaged},
    {"webp_unknown_first_chunk", WebpBuilder().chunk("ABCD", Bytes(10, 0)).build(), Failure::Damaged},
    {"webp_vp8_bad_start_code", WebpBuilder().chunk("VP8 ", Bytes(10, 0)).build(), Failure::Damaged},
    {"webp_vp8_too_short", WebpBuilder().chunk("VP8 ", Bytes{0x10, 0, 0, 0x9D, 0x01, 0x2A, 1, 0}).build(),
     Failure::Damaged},
    {"webp_vp8_zero_size", WebpBuilder().vp8(0, 0).build(), Failure::Damaged},
    {"webp_vp8l_bad_signature", WebpBuilder().chunk("VP8L", Bytes(5, 0)).build(), Failure::Damaged},
    {"webp_vp8x_too_short", WebpBuilder().chunk("VP8X", Bytes(9, 0)).build(), Failure::Damaged},
    {"webp_vp8x_then_chunk_past_the_end", WebpBuilder().vp8x(6, 4).chunk_raw("EXIF", 0x1000, Bytes(8, 0)).build(),
     Failure::Damaged},
    {"webp_cut_in_exif", cut_to(good_webp, good_webp.size() - 4), Failure::Damaged},
    {"webp_exif_loop", WebpBuilder().vp8x(6, 4).exif(TiffBuilder(II).link(0, 0).build()).build(), Failure::Damaged},

    // GIF
    {"gif_signature_only", bytes_of("GIF89a"), Failure::Damaged},
    {"gif_zero_size", gif_file(0, 0), Failure::Damaged},

    // The headers read, but the image data stop short: the conversion would refuse such a
    // file, so the analysis does too
    {"jpeg_without_eoi", JpegBuilder().jfif(1, 300, 300).sof(600, 400).sos().build(), Failure::EndsEarly},
    {"jpeg_cut_in_the_scan", cut_to(good_jpeg, good_jpeg.size() - 1), Failure::EndsEarly},
    {"jpeg_trailer_but_no_eoi", concat(JpegBuilder().jfif(1, 300, 300).sof(6, 4).sos().build(), bytes_of("SEFT")),
     Failure::EndsEarly},
    {"png_without_iend", PngBuilder().ihdr(600, 400).phys(11811, 11811, 1).idat().build(), Failure::EndsEarly},
    {"png_cut_in_idat", cut_to(good_png, good_png.size() - 14), Failure::EndsEarly},
    {"png_chunk_after_idat_past_the_end",
     PngBuilder().ihdr(6, 4).phys(11811, 11811, 1).idat().chunk_raw("tEXt", 1000, bytes_of("a\0b"), 0).build(),
     Failure::EndsEarly},
    {"png_chunk_after_idat_too_long",
     PngBuilder().ihdr(6, 4).phys(11811, 11811, 1).idat().chunk_raw("tEXt", 0x80000000, {}, 0).iend().raw({1}).build(),
     Failure::Damaged},

    // Read fine, but the analysis cannot go on
    {"gif_declares_nothing", gif_file(320, 200), Failure::NoResolution},
    {"jpeg_declares_nothing", JpegBuilder().sof(6, 4).sos().eoi().build(), Failure::NoResolution},
    {"jfif_aspect_ratio_only", JpegBuilder().jfif(0, 1, 1).sof(6, 4).sos().eoi().build(), Failure::NoResolution},
    {"exif_unit_none_only", jpeg_exif(TiffBuilder(II).resolution({300, 1}, {300, 1}, 1).build()),
     Failure::NoResolution},
    {"png_without_phys", PngBuilder().ihdr(6, 4).idat().iend().build(), Failure::NoResolution},
    {"png_phys_unit_unknown", PngBuilder().ihdr(6, 4).phys(1, 1, 0).idat().iend().build(), Failure::NoResolution},
    {"bmp_both_zero", bmp_file(6, 4, 0, 0), Failure::NoResolution},
    {"bmp_core", bmp_core_file(6, 4), Failure::NoResolution},
    {"tiff_without_resolution", TiffBuilder(II).size(6, 4).build(), Failure::NoResolution},
    {"webp_without_exif", WebpBuilder().vp8l(6, 4).build(), Failure::NoResolution},
    {"jfif_zero", JpegBuilder().jfif(1, 0, 0).sof(6, 4).sos().eoi().build(), Failure::ZeroResolution},
    {"jfif_zero_vertical", JpegBuilder().jfif(1, 300, 0).sof(6, 4).sos().eoi().build(), Failure::ZeroResolution},
    {"exif_zero_horizontal", jpeg_exif(TiffBuilder(MM).resolution({0, 1}, {300, 1}).build()), Failure::ZeroResolution},
    {"photoshop_zero", JpegBuilder().photoshop(0, 0).sof(6, 4).sos().eoi().build(), Failure::ZeroResolution},
    {"zero_beside_a_good_field", JpegBuilder().jfif(1, 300, 300).photoshop(300 << 16, 0).sof(6, 4).sos().eoi().build(),
     Failure::ZeroResolution},
    {"png_phys_zero", PngBuilder().ihdr(6, 4).phys(0, 0, 1).idat().iend().build(), Failure::ZeroResolution},
    {"bmp_zero_on_one_axis", bmp_file(6, 4, 11811, 0), Failure::ZeroResolution},
};

// Needs no set-up or state of its own; it exists to tie the row type to the parameterised test.
class BrokenTable : public ::testing::TestWithParam<BrokenCase> {};

// Runs once for each row, taking the bytes through the whole analysis rather than the header
// reader alone, since EndsEarly, NoResolution and ZeroResolution concern more than whether the
// headers parse.
TEST_P(BrokenTable, EndsInItsReason) {
    const auto result = analyse_bytes(GetParam().file);
    // Has to be an ASSERT: if the analysis succeeded, the std::get below would throw instead of
    // reporting a plain failure.
    ASSERT_TRUE(std::holds_alternative<Failure>(result));
    EXPECT_EQ(std::get<Failure>(result), GetParam().reason);
}

// The prefix is left empty and the suffix comes from the row, so a single case can be run by name,
// as in BrokenTable.EndsInItsReason/png_zero_width. Without the naming function the tests would
// only be numbered, and a new row in the middle would shift the numbers after it.
INSTANTIATE_TEST_SUITE_P(, BrokenTable, ::testing::ValuesIn(broken_cases),
                         [](const auto& info) { return info.param.name; });

// A compressed text that may declare a resolution (a raw Exif profile) but would inflate
// past the limit is refused unread, with its reason; any other text is not inflated at all.
// (Built here, not in the table: every test process would compress them.)
TEST(TextTooLarge, IsRefusedWithItsReasonWhileOtherLargeTextsAreLeftAlone) {
    using Text = PngBuilder::Text;
    // Six bytes of profile heading and 16 MiB of zeros make 16,777,222 bytes, just 6 over the
    // limit. A run of one character compresses to very little, so the file itself stays small and
    // only its inflated size is large.
    const std::string huge = "\nexif\n" + std::string(std::size_t{16} << 20, '0');
    // Between them the two files cover both kinds of compressed chunk, both profile keywords, and
    // a text before as well as after the image data. Both also carry a good pHYs, so the refusal
    // cannot come from a missing resolution.
    const Bytes refused[] = {
        PngBuilder().ihdr(6, 4).phys(11811, 11811, 1).text(Text::zTXt, "Raw profile type exif", huge).idat().iend().build(),
        PngBuilder().ihdr(6, 4).phys(11811, 11811, 1).idat().text(Text::iTXt_compressed, "Raw profile type APP1", huge)
            .iend().build(),
    };
    for (const Bytes& file : refused) {
        const auto result = analyse_bytes(file);
        ASSERT_TRUE(std::holds_alternative<Failure>(result));
        EXPECT_EQ(std::get<Failure>(result), Failure::TextTooLarge);
    }
    // Pins the wording the user sees. The limit is written out in it, so a change of the limit has
    // to change this sentence too.
    EXPECT_EQ(failure_text(Failure::TextTooLarge),
              "Ein komprimierter Textblock der Datei wäre entpackt größer als 16 MiB; Korvane entpackt ihn nicht.");
    // The same oversized text under another keyword. Only the keyword differs from the first
    // refused file, which shows that it decides whether the text is inflated, not the size.
    const auto read = analyse_bytes(
        PngBuilder().ihdr(6, 4).phys(11811, 11811, 1).text(Text::zTXt, "Comment", huge).idat().iend().build());
    EXPECT_TRUE(std::holds_alternative<Analysis>(read));
}

// Each raw profile under the limit, together past the file's budget: four of 15 MiB are
// read, a fifth is refused, before the image data or after them alike.
TEST(TextTooLarge, TextsTogetherPastTheFilesBudgetAreRefused) {
    using Text = PngBuilder::Text;
    // Each text inflates to 15,728,646 bytes, under the 16 MiB allowed for one. Four come to
    // 62,914,584, below the budget of 64 MiB (67,108,864); five come to 78,643,230, above it.
    const std::string large = "\nexif\n" + std::string(std::size_t{15} << 20, '0');
    for (const bool after_image_data : {false, true}) {
        SCOPED_TRACE(after_image_data ? "after the image data" : "before the image data");
        // Four is the control: it proves that neither the texts' contents nor their number as such
        // is refused, so the fifth can fail only on the sum.
        for (const int count : {4, 5}) {
            PngBuilder png;
            png.ihdr(6, 4).phys(11811, 11811, 1);
            // Exactly one of the two idat calls runs in each pass, so the file has one IDAT whose
            // place relative to the texts is all that changes.
            if (after_image_data) png.idat();
            // The texts are identical, yet each counts in full towards the budget.
            for (int i = 0; i < count; ++i) png.text(Text::zTXt, "Raw profile type exif", large);
            if (!after_image_data) png.idat();
            const auto result = analyse_bytes(png.iend().build());
            if (count == 4) {
                EXPECT_TRUE(std::holds_alternative<Analysis>(result));
                // Skips the checks below, which are for the refused file only.
                continue;
            }
            ASSERT_TRUE(std::holds_alternative<Failure>(result));
            // A different code from the one for a single oversized text, so the user learns that
            // it is the total that is too large.
            EXPECT_EQ(std::get<Failure>(result), Failure::TextsTooLarge);
        }
    }
    EXPECT_EQ(failure_text(Failure::TextsTooLarge),
              "Die komprimierten Textblöcke der Datei wären entpackt zusammen größer als 64 MiB; Korvane entpackt sie "
              "nicht.");
}

// Bytes after the end of the image data (a camera's trailer after EOI, anything after
// IEND) leave the file whole.
TEST(CompleteData, BytesAfterTheEndAreNoFault) {
    // The second JPEG is followed by a picture that has no EOI. As a file of its own it would end
    // early; here the first picture's EOI has already completed the file, and what follows must
    // not be judged.
    const Bytes files[] = {
        concat(good_jpeg, bytes_of("SEFH\0\0trailer of a camera")),
        concat(good_jpeg, JpegBuilder().sof(6, 4).sos().build()),  // a second picture, cut short
        concat(good_png, bytes_of("\0\0\0\0junk")),
    };
    // The size is printed because the loop gives no other hint which of the files failed.
    for (const Bytes& file : files) EXPECT_TRUE(std::holds_alternative<Analysis>(analyse_bytes(file))) << file.size();
}

// Every prefix of a good file of each format: nothing reads past the bytes it was given
// (the sanitizers would say so), and a prefix reads only once it holds all the headers:
// from some length on every prefix reads, and no shorter one does.
TEST(BrokenPrefixes, EveryCutOfAGoodFileFailsCleanly) {
    // One file for each format, the JPEG with three sources of resolution at once. Photoshop
    // stores its values as 16.16 fixed point, hence 300 << 16. In the WebP the Exif chunk comes
    // last, so a reader that accepted a cut just before it and refused one inside it would break
    // the rule checked below.
    const Bytes files[] = {
        JpegBuilder().jfif(1, 300, 300).exif(res300(MM)).photoshop(300 << 16, 300 << 16).sof(600, 400).sos().eoi().build(),
        PngBuilder().ihdr(600, 400).phys(11811, 11811, 1).exif(res300(II)).idat().iend().build(),
        good_tiff,
        bmp_file(600, 400, 11811, 11811),
        good_webp,
        gif_file(600, 400),
    };
    for (const Bytes& file : files) {
        std::optional<std::size_t> first_good;
        // Runs from the empty file up to and including the whole one; the last step is what
        // guarantees a length that must read.
        for (std::size_t keep = 0; keep <= file.size(); ++keep) {
            // A copy of exactly `keep` bytes, so ASan sees any read past them.
            const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
            // Asks the header reader, not the analysis. The analysis would also refuse prefixes
            // whose headers are complete but whose image data stop short, and the GIF at any
            // length, as it declares no resolution.
            const bool reads = std::holds_alternative<ImageInfo>(read_image_header(part));
            // Must come before the comparison: at the first length that reads, both sides are then
            // true.
            if (reads && !first_good) first_good = keep;
            // Checks for a single switch from failing to reading. If 54 is the first good length,
            // 53 compares false with false and 54 true with true; should 55 fail again, it
            // compares false with true and is reported. The message takes the first byte from the
            // whole file, since the prefix may be empty, and prints it as a number, such as 255
            // for JPEG.
            EXPECT_EQ(reads, first_good.has_value()) << "format starting " << int(file[0]) << ", cut at " << keep;
        }
        // Without this a format that never reads would pass, as every comparison above would be
        // false against false.
        EXPECT_TRUE(first_good);
    }
}

}  // namespace
}  // namespace korvane
