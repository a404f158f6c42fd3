// Every rule of reading a header, one fixture each: the format, the stored size and each
// field that declares a resolution, in file order.
#include "core/formats/image_header.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/test_values.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane {
namespace {

using namespace test;
// Named after the two letters that open a TIFF block in this order, so a row shows which header it
// writes.
constexpr auto II = ByteOrder::Little;
constexpr auto MM = ByteOrder::Big;

// One declared resolution as a row expects it. The stored text is left out here; the
// HeaderStoredText test checks it.
struct Field {
    FieldKind kind;
    // A whole and a fractional DPI are written as different kinds of value: whole(300) where the
    // stored number is what 300 DPI encodes to, fraction(299.974) where it is not.
    Dpi x;
    Dpi y;
};

// A complete file and what its header has to say. Each row is expected to read successfully; files
// that must be refused have no place here, because the test asserts an ImageInfo.
struct HeaderCase {
    // Becomes the test's name, so it must be unique in the table and made of letters, digits and
    // underscores.
    std::string name;
    // The file's bytes, built once at start-up. Some rows stop before an end marker, since the
    // reader is expected to need no more than the header.
    Bytes file;
    Format format;
    std::uint32_t width;
    // The size without a sign: a BMP stored with height -400 is expected as 400. For a TIFF with
    // several pages, it is the first page's size.
    std::uint32_t height;
    // In file order, which the test compares position by position. Empty means that the file reads
    // well but declares nothing, which differs from a declared zero such as whole(0).
    std::vector<Field> fields;
};

// GoogleTest prints parameters with this, so a failing row shows its name instead of a dump of its
// members and the whole file.
std::ostream& operator<<(std::ostream& out, const HeaderCase& c) { return out << c.name; }

// Unit 1 is per inch and 2 per cm; 0 gives only an aspect ratio, so 1 x 1 with unit 0 must not
// turn into 1 DPI. Any other unit, such as 3, declares nothing either. Zero densities with a real
// unit are still a declared field.
Bytes jpeg_jfif(std::uint8_t unit, std::uint16_t x, std::uint16_t y) {
    // The calls are the order of the segments in the file. The reader stops at SOS, so a field has
    // to be placed before it to count, though it may stand on either side of SOF.
    return JpegBuilder().jfif(unit, x, y).sof(600, 400).sos().eoi().build();
}

// The block needs no size tags here, because the 600 x 400 comes from SOF. Only its first IFD
// declares the picture's resolution: a thumbnail's 300 DPI in the next IFD must not appear beside
// the picture's 72.
Bytes jpeg_exif(const Bytes& tiff) { return JpegBuilder().exif(tiff).sof(600, 400).sos().eoi().build(); }

// Takes both axes as 16.16 fixed point, so rows pass ps(300) and not 300. A plain 300 would mean
// 300/65536, less than a hundredth of a DPI.
Bytes jpeg_photoshop(std::uint32_t h, std::uint32_t v) {
    // The builder writes one resource. Rows that need others before it, another signature or a
    // shortened one use photoshop_resources() instead: a foreign resource must be stepped over,
    // and one cut to 15 bytes declares nothing.
    return JpegBuilder().photoshop(h, v).sof(600, 400).sos().eoi().build();
}

// Each axis is a numerator and a denominator, kept unreduced in the block: {600, 2} counts as 300,
// and a denominator of 0 on one axis is enough to drop the whole field. Unit 2 is inch and 3 is
// cm.
Bytes exif_res(ByteOrder order, std::pair<std::uint32_t, std::uint32_t> x, std::pair<std::uint32_t, std::uint32_t> y,
               std::optional<std::uint16_t> unit) {
    // An empty `unit` leaves the tag out, which must read as inches. That differs from a stored
    // unit of 1, which means no unit and declares nothing.
    return TiffBuilder(order).resolution(x, y, unit).build();
}

// Unit 1 is per metre; 0 is unknown and declares nothing. One per metre is 0.0254 DPI, or
// 127/5000, the factor the largest-value row uses. 11811 gives 299.9994 and counts as 300, because
// 300 DPI is stored as 11811; 11810 gives 299.974 and stays a fraction.
Bytes png_phys(std::uint32_t x, std::uint32_t y, std::uint8_t unit) {
    // pHYs stands before IDAT because it is ignored after it. eXIf and the text chunks do count
    // after the image data, so rows that test those positions build their chain themselves.
    return PngBuilder().ihdr(600, 400).phys(x, y, unit).idat().iend().build();
}

// Unlike an Exif block, this is the whole picture, so it must carry its own size. In a TIFF file
// each page's IFD can add a field, while a reduced copy or a mask, marked by its subfile type,
// adds none.
Bytes tiff_file(ByteOrder order, std::pair<std::uint32_t, std::uint32_t> x, std::pair<std::uint32_t, std::uint32_t> y,
                std::optional<std::uint16_t> unit) {
    // Writes the size first and then the resolution; a row that needs a second page continues a
    // builder of its own with next_ifd().
    return TiffBuilder(order).size(600, 400).resolution(x, y, unit).build();
}

// `prefix` chooses whether the block is preceded by the "Exif" marker and its two zero bytes. Both
// forms occur in the table and must read alike.
Bytes webp_exif(const Bytes& tiff, bool prefix) {
    // The canvas size in VP8X matches the picture's. The Exif chunk follows the image data, so the
    // reader has to step over that chunk to reach it.
    return WebpBuilder().vp8x(600, 400).vp8(600, 400).exif(tiff, prefix).build();
}

using Text = PngBuilder::Text;

// The explicit length of 6 keeps the two zero bytes that a plain literal would lose. Rows also
// pass a bare TIFF block to png_text, since a profile without this prefix must count too.
Bytes exif_profile(const Bytes& tiff) { return concat(bytes_of(std::string_view("Exif\0\0", 6)), tiff); }

// An XMP packet with `attributes` on its rdf:Description and `elements` inside it.
std::string xmp(std::string_view attributes, std::string_view elements) {
    // Attributes are quoted with single quotes, and the space before `attributes` separates them
    // from the namespace declaration. The same property may come either way:
    // tiff:XResolution='72/1' as an attribute or <tiff:XResolution> as an element. What identifies
    // it is the namespace, not the prefix; one row binds it to `t` and must read the same.
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description xmlns:tiff='http://ns.adobe.com/tiff/1.0/' " + std::string(attributes) + ">" +
           std::string(elements) + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// A 600 x 400 PNG whose only field is a raw profile "Raw profile type `name`" in a text chunk.
Bytes png_text(Text kind, std::string_view name, const Bytes& profile) {
    // `name` is what the keyword ends in, and it decides how the profile is taken: "exif" holds a
    // TIFF block, "xmp" a packet, and "APP1" either of them, told apart by its first bytes. "iptc"
    // declares nothing even when Exif bytes are inside. The chunk stands before IDAT; rows for
    // other positions build their own file.
    return PngBuilder().ihdr(600, 400).raw_profile(kind, name, profile).idat().iend().build();
}

// Whole DPI as 16.16 fixed point: 300 becomes 19660800. The low 16 bits hold the fraction, so
// ps(72) + 0x8000 is 72.5 and ps(300) - 1 lies 1/65536 below 300. A dpi of 65536 or more would
// lose its top bits in the shift.
constexpr std::uint32_t ps(std::uint32_t dpi) { return dpi << 16; }

// Short names keep a row's expected fields on one line. This one is for the density in a JPEG's
// APP0 segment.
const auto J = FieldKind::Jfif;
// One kind for three containers: a JPEG's APP1, a PNG's eXIf chunk and a WebP's EXIF chunk.
const auto E = FieldKind::Exif;
const auto P = FieldKind::Photoshop;
// Per metre, with the unit byte that can withdraw the claim; the BMP kind below is per metre too
// but has no unit to say so.
const auto H = FieldKind::PngPhys;
const auto B = FieldKind::BmpInfo;
// The one kind here that can appear once per page, so a row may list it several times with
// different values.
const auto T = FieldKind::Tiff;
// A TIFF block inside a PNG text chunk. It is kept apart from an eXIf chunk, and two such chunks
// in one file both count, in file order.
const auto X = FieldKind::PngText;
// XMP in a text chunk written as a raw profile. An ordinary iTXt chunk with an XMP packet is not
// such a profile and declares nothing.
const auto XX = FieldKind::PngTextXmp;

// A number per cm or per metre counts as a whole DPI when that DPI is stored as this very number.
// 117 per cm is 297.18 DPI, and 297 DPI is 116.93 per cm, stored as 117, so it is 297. 5906 per
// metre is 150.01 DPI, and 150 DPI is stored as 5906, so it is 150. Per inch, nothing is rounded:
// 299999/1000 stays 299.999. Repeated JFIF, Exif or pHYs fields count once, the first one; a PNG
// chunk with a bad CRC is dropped without making the file unreadable.
const HeaderCase header_cases[] = {
    // JPEG: JFIF APP0
    {"jfif_inch", jpeg_jfif(1, 72, 72), Format::Jpeg, 600, 400, {{J, whole(72), whole(72)}}},
    {"jfif_inch_axes_differ", jpeg_jfif(1, 300, 150), Format::Jpeg, 600, 400, {{J, whole(300), whole(150)}}},
    {"jfif_per_cm_118_is_300", jpeg_jfif(2, 118, 118), Format::Jpeg, 600, 400, {{J, whole(300), whole(300)}}},
    // Every whole number per cm is some whole DPI's encoding: 28 is 71.12 DPI, nearest 71,
    // and 71 DPI is 27.95 per cm, stored as 28.
    {"jfif_per_cm_28_is_71", jpeg_jfif(2, 28, 28), Format::Jpeg, 600, 400, {{J, whole(71), whole(71)}}},
    {"jfif_per_cm_117_is_297", jpeg_jfif(2, 117, 117), Format::Jpeg, 600, 400, {{J, whole(297), whole(297)}}},
    {"jfif_aspect_ratio_declares_nothing", jpeg_jfif(0, 1, 1), Format::Jpeg, 600, 400, {}},
    {"jfif_unknown_unit_declares_nothing", jpeg_jfif(3, 300, 300), Format::Jpeg, 600, 400, {}},
    {"jfif_zero", jpeg_jfif(1, 0, 0), Format::Jpeg, 600, 400, {{J, whole(0), whole(0)}}},
    {"jfif_zero_on_one_axis", jpeg_jfif(1, 300, 0), Format::Jpeg, 600, 400, {{J, whole(300), whole(0)}}},
    {"jfif_too_short_declares_nothing",
     JpegBuilder().segment(0xE0, bytes_of(std::string_view("JFIF\0\1\2\1\0", 9))).sof(600, 400).sos().build(),
     Format::Jpeg, 600, 400, {}},
    {"jfif_only_the_first_counts", JpegBuilder().jfif(1, 72, 72).jfif(1, 300, 300).sof(6, 4).sos().build(),
     Format::Jpeg, 6, 4, {{J, whole(72), whole(72)}}},
    {"no_field_at_all", JpegBuilder().sof(600, 400).sos().eoi().build(), Format::Jpeg, 600, 400, {}},

    // JPEG: Exif APP1, both byte orders
    {"exif_inch_II", jpeg_exif(exif_res(II, {300, 1}, {300, 1}, 2)), Format::Jpeg, 600, 400,
     {{E, whole(300), whole(300)}}},
    {"exif_inch_MM", jpeg_exif(exif_res(MM, {300, 1}, {300, 1}, 2)), Format::Jpeg, 600, 400,
     {{E, whole(300), whole(300)}}},
    {"exif_unit_absent_is_inch_II", jpeg_exif(exif_res(II, {72, 1}, {72, 1}, std::nullopt)), Format::Jpeg, 600, 400,
     {{E, whole(72), whole(72)}}},
    {"exif_unit_absent_is_inch_MM", jpeg_exif(exif_res(MM, {72, 1}, {96, 1}, std::nullopt)), Format::Jpeg, 600, 400,
     {{E, whole(72), whole(96)}}},
    {"exif_ratio_that_divides_is_whole", jpeg_exif(exif_res(MM, {600, 2}, {3000, 10}, 2)), Format::Jpeg, 600, 400,
     {{E, whole(300), whole(300)}}},
    {"exif_inch_fraction_as_stored", jpeg_exif(exif_res(II, {299999, 1000}, {2999994, 10000}, 2)), Format::Jpeg, 600,
     400, {{E, fraction(299.999), fraction(299.9994)}}},
    {"exif_cm_118_is_300_II", jpeg_exif(exif_res(II, {118, 1}, {118, 1}, 3)), Format::Jpeg, 600, 400,
     {{E, whole(300), whole(300)}}},
    {"exif_cm_11811_100_is_300_MM", jpeg_exif(exif_res(MM, {11811, 100}, {11811, 100}, 3)), Format::Jpeg, 600, 400,
     {{E, whole(300), whole(300)}}},
    {"exif_cm_11810_100_is_a_fraction", jpeg_exif(exif_res(MM, {11810, 100}, {11810, 100}, 3)), Format::Jpeg, 600,
     400, {{E, fraction(299.974), fraction(299.974)}}},
    {"exif_unit_none_declares_nothing", jpeg_exif(exif_res(II, {300, 1}, {300, 1}, 1)), Format::Jpeg, 600, 400, {}},
    {"exif_unknown_unit_declares_nothing", jpeg_exif(exif_res(II, {300, 1}, {300, 1}, 4)), Format::Jpeg, 600, 400,
     {}},
    {"exif_unit_of_unknown_type_declares_nothing",
     jpeg_exif(TiffBuilder(MM).resolution({300, 1}, {300, 1}).entry_at(tiff_tag::ResolutionUnit, 99, 1, 2).build()),
     Format::Jpeg, 600, 400, {}},
    {"exif_unit_as_long", jpeg_exif(TiffBuilder(II).resolution({118, 1}, {118, 1}).longs(tiff_tag::ResolutionUnit, {3}).build()),
     Format::Jpeg, 600, 400, {{E, whole(300), whole(300)}}},
    {"exif_denominator_zero_declares_nothing", jpeg_exif(exif_res(MM, {300, 0}, {300, 1}, 2)), Format::Jpeg, 600, 400,
     {}},
    {"exif_only_x_declares_nothing",
     jpeg_exif(TiffBuilder(II).rationals(tiff_tag::XResolution, {{300, 1}}).build()), Format::Jpeg, 600, 400, {}},
    {"exif_only_y_declares_nothing",
     jpeg_exif(TiffBuilder(MM).rationals(tiff_tag::YResolution, {{300, 1}}).build()), Format::Jpeg, 600, 400, {}},
    // SHORT and LONG resolutions (gThumb writes them) read as the whole numbers they hold.
    {"exif_short_resolution_is_whole",
     jpeg_exif(TiffBuilder(II).shorts(tiff_tag::XResolution, {300}).shorts(tiff_tag::YResolution, {72}).build()),
     Format::Jpeg, 600, 400, {{E, whole(300), whole(72)}}},
    {"exif_long_resolution_per_cm",
     jpeg_exif(TiffBuilder(MM).longs(tiff_tag::XResolution, {118}).longs(tiff_tag::YResolution, {70000})
                   .shorts(tiff_tag::ResolutionUnit, {3}).build()),
     Format::Jpeg, 600, 400, {{E, whole(300), whole(177800)}}},
    {"exif_short_beside_rational",
     jpeg_exif(TiffBuilder(MM).shorts(tiff_tag::XResolution, {150}).rationals(tiff_tag::YResolution, {{600, 2}}).build()),
     Format::Jpeg, 600, 400, {{E, whole(150), whole(300)}}},
    {"exif_short_zero", jpeg_exif(TiffBuilder(II).shorts(tiff_tag::XResolution, {0}).shorts(tiff_tag::YResolution, {300}).build()),
     Format::Jpeg, 600, 400, {{E, whole(0), whole(300)}}},
    {"exif_short_without_a_value_declares_nothing",
     jpeg_exif(TiffBuilder(II).shorts(tiff_tag::XResolution, {}).shorts(tiff_tag::YResolution, {300}).build()),
     Format::Jpeg, 600, 400, {}},
    // Every other numeric type too (exif_number_types_test.cpp has a row for each).
    {"exif_byte_resolution_is_whole",
     jpeg_exif(TiffBuilder(II).bytes(tiff_tag::XResolution, {200}).bytes(tiff_tag::YResolution, {200}).build()),
     Format::Jpeg, 600, 400, {{E, whole(200), whole(200)}}},
    {"exif_srational_is_its_value",
     jpeg_exif(TiffBuilder(MM).entry(tiff_tag::XResolution, tiff_type::SRational, 1, Bytes{0, 0, 1, 44, 0, 0, 0, 1})
                   .entry(tiff_tag::YResolution, tiff_type::SRational, 1, Bytes{0, 0, 1, 44, 0, 0, 0, 1}).build()),
     Format::Jpeg, 600, 400, {{E, whole(300), whole(300)}}},
    {"exif_ascii_resolution_declares_nothing",
     jpeg_exif(TiffBuilder(II).ascii(tiff_tag::XResolution, "300").ascii(tiff_tag::YResolution, "300").build()),
     Format::Jpeg, 600, 400, {}},
    {"exif_short_lowest_beside_jfif",
     JpegBuilder().jfif(1, 300, 300).exif(TiffBuilder(II).shorts(tiff_tag::XResolution, {72})
                                              .shorts(tiff_tag::YResolution, {72}).build())
         .sof(600, 400).sos().eoi().build(),
     Format::Jpeg, 600, 400, {{J, whole(300), whole(300)}, {E, whole(72), whole(72)}}},
    {"exif_zero", jpeg_exif(exif_res(II, {0, 1}, {300, 1}, 2)), Format::Jpeg, 600, 400, {{E, whole(0), whole(300)}}},
    {"exif_no_ifd0_entries", jpeg_exif(TiffBuilder(MM).build()), Format::Jpeg, 600, 400, {}},
    {"exif_with_thumbnail_ifd1",
     jpeg_exif(TiffBuilder(II).resolution({72, 1}, {72, 1}, 2).next_ifd().resolution({300, 1}, {300, 1}, 2).build()),
     Format::Jpeg, 600, 400, {{E, whole(72), whole(72)}}},
    {"exif_only_the_first_counts",
     JpegBuilder().exif(exif_res(II, {72, 1}, {72, 1}, 2)).exif(exif_res(II, {300, 1}, {300, 1}, 2)).sof(6, 4).sos().build(),
     Format::Jpeg, 6, 4, {{E, whole(72), whole(72)}}},
    {"xmp_app1_is_not_exif",
     JpegBuilder().segment(0xE1, bytes_of(std::string_view("http://ns.adobe.com/xap/1.0/\0<x/>", 34)))
         .exif(exif_res(MM, {300, 1}, {300, 1}, 2)).sof(6, 4).sos().build(),
     Format::Jpeg, 6, 4, {{E, whole(300), whole(300)}}},

    // JPEG: Photoshop APP13
    {"photoshop_whole", jpeg_photoshop(ps(300), ps(300)), Format::Jpeg, 600, 400, {{P, whole(300), whole(300)}}},
    {"photoshop_fraction", jpeg_photoshop(ps(300) - 1, ps(72) + 0x8000), Format::Jpeg, 600, 400,
     {{P, fraction(300 - 1.0 / 65536), fraction(72.5)}}},
    {"photoshop_zero", jpeg_photoshop(0, ps(300)), Format::Jpeg, 600, 400, {{P, whole(0), whole(300)}}},
    {"photoshop_after_other_resources",
     JpegBuilder().photoshop_resources(concat(photoshop_resource(0x0404, Bytes(5, 7)),
                                              photoshop_resource(0x03ED, photoshop_resolution_info(ps(240), ps(240)))))
         .sof(6, 4).sos().build(),
     Format::Jpeg, 6, 4, {{P, whole(240), whole(240)}}},
    {"photoshop_after_a_resource_of_another_signature",
     JpegBuilder().photoshop_resources(concat(photoshop_resource(0x0404, Bytes(5, 7), "PHUT"),
                                              photoshop_resource(0x03ED, photoshop_resolution_info(ps(72), ps(72)))))
         .sof(6, 4).sos().build(),
     Format::Jpeg, 6, 4, {{P, whole(72), whole(72)}}},
    {"photoshop_resolution_info_of_every_signature_the_retag_rewrites",
     JpegBuilder().photoshop_resources(concat(photoshop_resource(0x0404, Bytes(2, 7), "AgHg"),
                                              photoshop_resource(0x03ED, photoshop_resolution_info(ps(96), ps(150)), "MeSa")))
         .sof(6, 4).sos().build(),
     Format::Jpeg, 6, 4, {{P, whole(96), whole(150)}}},
    {"photoshop_resolution_info_too_short_declares_nothing",
     JpegBuilder().photoshop_resources(photoshop_resource(0x03ED, cut_to(photoshop_resolution_info(ps(300), ps(300)), 15)))
         .sof(6, 4).sos().build(),
     Format::Jpeg, 6, 4, {}},
    {"photoshop_without_resolution_info",
     JpegBuilder().photoshop_resources(photoshop_resource(0x0404, Bytes(4, 7))).sof(6, 4).sos().build(), Format::Jpeg,
     6, 4, {}},
    {"photoshop_resource_past_the_segment_ends_the_search",
     JpegBuilder().photoshop_resources(concat(bytes_of("8BIM"), Bytes{0x03, 0xED, 0, 0, 0, 0, 1, 0})).sof(6, 4).sos().build(),
     Format::Jpeg, 6, 4, {}},

    // JPEG: the three fields against each other, in file order
    {"three_fields_jfif_exif_photoshop",
     JpegBuilder().jfif(1, 300, 300).exif(exif_res(II, {72, 1}, {72, 1}, 2)).photoshop(ps(150), ps(600))
         .sof(600, 400).sos().eoi().build(),
     Format::Jpeg, 600, 400, {{J, whole(300), whole(300)}, {E, whole(72), whole(72)}, {P, whole(150), whole(600)}}},
    {"jfif_aspect_ratio_beside_exif",
     JpegBuilder().jfif(0, 1, 1).exif(exif_res(MM, {300, 1}, {300, 1}, 2)).sof(600, 400).sos().build(), Format::Jpeg,
     600, 400, {{E, whole(300), whole(300)}}},

    // JPEG: the walk
    {"sof2_progressive", JpegBuilder().jfif(1, 72, 72).sof(800, 600, 0xC2).sos().build(), Format::Jpeg, 800, 600,
     {{J, whole(72), whole(72)}}},
    {"sof1_extended", JpegBuilder().sof(7, 5, 0xC1).sos().build(), Format::Jpeg, 7, 5, {}},
    {"dht_jpg_dac_are_not_sof",
     JpegBuilder().segment(0xC4, Bytes(20, 0)).segment(0xC8, Bytes(6, 1)).segment(0xCC, Bytes(6, 1)).sof(9, 8).sos()
         .build(),
     Format::Jpeg, 9, 8, {}},
    {"first_sof_counts", JpegBuilder().sof(9, 8).sof(90, 80).sos().build(), Format::Jpeg, 9, 8, {}},
    {"fill_bytes_and_standalone_markers",
     JpegBuilder().raw({0xFF, 0xFF}).jfif(1, 72, 72).raw({0xFF, 0x01}).sof(9, 8).sos().build(), Format::Jpeg, 9, 8,
     {{J, whole(72), whole(72)}}},
    {"app_segments_between_sof_and_sos",
     JpegBuilder().sof(9, 8).exif(exif_res(II, {300, 1}, {300, 1}, 2)).sos().build(), Format::Jpeg, 9, 8,
     {{E, whole(300), whole(300)}}},
    {"nothing_after_sos_is_read",
     JpegBuilder().sof(9, 8).sos().exif(exif_res(II, {300, 1}, {300, 1}, 2)).eoi().build(), Format::Jpeg, 9, 8, {}},
    {"largest_jpeg_size", JpegBuilder().sof(65535, 65535).sos().build(), Format::Jpeg, 65535, 65535, {}},

    // PNG
    {"png_phys_11811_is_300", png_phys(11811, 11811, 1), Format::Png, 600, 400, {{H, whole(300), whole(300)}}},
    {"png_phys_11810_is_a_fraction", png_phys(11810, 11810, 1), Format::Png, 600, 400,
     {{H, fraction(299.974), fraction(299.974)}}},
    {"png_phys_2835_is_72", png_phys(2835, 2835, 1), Format::Png, 600, 400, {{H, whole(72), whole(72)}}},
    {"png_phys_3780_is_96", png_phys(3780, 3780, 1), Format::Png, 600, 400, {{H, whole(96), whole(96)}}},
    {"png_phys_axes_differ", png_phys(11811, 5906, 1), Format::Png, 600, 400, {{H, whole(300), whole(150)}}},
    {"png_phys_1_per_metre", png_phys(1, 1, 1), Format::Png, 600, 400, {{H, fraction(0.0254), fraction(0.0254)}}},
    {"png_phys_largest", png_phys(0xFFFFFFFF, 0xFFFFFFFF, 1), Format::Png, 600, 400,
     {{H, fraction(4294967295.0 * 127 / 5000), fraction(4294967295.0 * 127 / 5000)}}},
    {"png_phys_unit_unknown_declares_nothing", png_phys(1, 1, 0), Format::Png, 600, 400, {}},
    {"png_phys_zero", png_phys(0, 0, 1), Format::Png, 600, 400, {{H, whole(0), whole(0)}}},
    {"png_no_phys", PngBuilder().ihdr(600, 400).idat().iend().build(), Format::Png, 600, 400, {}},
    {"png_phys_after_idat_is_ignored", PngBuilder().ihdr(600, 400).idat().phys(11811, 11811, 1).iend().build(),
     Format::Png, 600, 400, {}},
    {"png_phys_with_bad_crc_is_dropped",
     PngBuilder().ihdr(600, 400).chunk_bad_crc("pHYs", Bytes{0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1}).idat().build(),
     Format::Png, 600, 400, {}},
    {"png_phys_of_wrong_length_declares_nothing",
     PngBuilder().ihdr(600, 400).chunk("pHYs", Bytes{0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23}).idat().build(), Format::Png,
     600, 400, {}},
    {"png_only_the_first_phys_counts",
     PngBuilder().ihdr(600, 400).phys(2835, 2835, 1).phys(11811, 11811, 1).idat().build(), Format::Png, 600, 400,
     {{H, whole(72), whole(72)}}},
    {"png_exif_II", PngBuilder().ihdr(600, 400).exif(exif_res(II, {300, 1}, {300, 1}, 2)).idat().build(), Format::Png,
     600, 400, {{E, whole(300), whole(300)}}},
    {"png_exif_MM_with_prefix",
     PngBuilder().ihdr(600, 400).exif(exif_res(MM, {118, 1}, {118, 1}, 3), true).idat().build(), Format::Png, 600,
     400, {{E, whole(300), whole(300)}}},
    // eXIf after the image data counts (ImageMagick writes it there, ExifTool reads it).
    {"png_exif_after_idat_counts",
     PngBuilder().ihdr(600, 400).idat().exif(exif_res(MM, {300, 1}, {300, 1}, 2)).iend().build(), Format::Png, 600,
     400, {{E, whole(300), whole(300)}}},
    {"png_phys_and_exif",
     PngBuilder().ihdr(600, 400).phys(11811, 11811, 1).exif(exif_res(II, {72, 1}, {72, 1}, 2)).idat().build(),
     Format::Png, 600, 400, {{H, whole(300), whole(300)}, {E, whole(72), whole(72)}}},
    {"png_exif_after_idat_beside_phys",
     PngBuilder().ihdr(600, 400).phys(30000, 30000, 1).idat().exif(exif_res(MM, {72, 1}, {72, 1}, 2)).iend().build(),
     Format::Png, 600, 400, {{H, whole(762), whole(762)}, {E, whole(72), whole(72)}}},
    {"png_exif_after_many_idats",
     PngBuilder().ihdr(600, 400).idat().idat().idat().idat().exif(exif_res(II, {72, 1}, {96, 1}, 2))
         .text(Text::tEXt, "Comment", "nach den Bilddaten").iend().build(),
     Format::Png, 600, 400, {{E, whole(72), whole(96)}}},
    {"png_exif_after_idat_with_bytes_after_iend",
     concat(PngBuilder().ihdr(600, 400).idat().exif(exif_res(II, {72, 1}, {72, 1}, 2)).iend().build(), bytes_of("junk")),
     Format::Png, 600, 400, {{E, whole(72), whole(72)}}},
    {"png_exif_after_an_idat_too_long_to_look_back_over",
     PngBuilder().ihdr(600, 400).chunk("IDAT", Bytes(std::size_t{3} << 20, 0x55)).exif(exif_res(II, {72, 1}, {72, 1}, 2))
         .iend().build(),
     Format::Png, 600, 400, {{E, whole(72), whole(72)}}},
    {"png_exif_after_idat_with_bad_crc_is_dropped",
     PngBuilder().ihdr(600, 400).phys(11811, 11811, 1).idat().chunk_bad_crc("eXIf", exif_res(II, {72, 1}, {72, 1}, 2))
         .iend().build(),
     Format::Png, 600, 400, {{H, whole(300), whole(300)}}},

    // PNG: Exif in text chunks, "Raw profile type exif" or "APP1", as ImageMagick and GIMP write it
    {"png_text_exif_ztxt", png_text(Text::zTXt, "exif", exif_profile(exif_res(MM, {72, 1}, {72, 1}, 2))), Format::Png,
     600, 400, {{X, whole(72), whole(72)}}},
    {"png_text_exif_text", png_text(Text::tEXt, "exif", exif_profile(exif_res(II, {150, 1}, {72, 1}, 2))), Format::Png,
     600, 400, {{X, whole(150), whole(72)}}},
    {"png_text_exif_itxt", png_text(Text::iTXt, "exif", exif_res(II, {118, 1}, {118, 1}, 3)), Format::Png, 600, 400,
     {{X, whole(300), whole(300)}}},
    {"png_text_app1_itxt_compressed",
     png_text(Text::iTXt_compressed, "APP1", exif_profile(exif_res(MM, {96, 1}, {96, 1}, 2))), Format::Png, 600, 400,
     {{X, whole(96), whole(96)}}},
    {"png_text_exif_short_resolution",
     png_text(Text::zTXt, "exif", TiffBuilder(II).shorts(tiff_tag::XResolution, {72}).shorts(tiff_tag::YResolution, {72}).build()),
     Format::Png, 600, 400, {{X, whole(72), whole(72)}}},
    {"png_text_exif_after_idat",
     PngBuilder().ihdr(600, 400).idat().raw_profile(Text::zTXt, "exif", exif_profile(exif_res(MM, {72, 1}, {72, 1}, 2)))
         .iend().build(),
     Format::Png, 600, 400, {{X, whole(72), whole(72)}}},
    {"png_text_lowest_beside_phys_and_exif",
     PngBuilder().ihdr(600, 400).phys(11811, 11811, 1).exif(exif_res(II, {300, 1}, {300, 1}, 2))
         .raw_profile(Text::zTXt, "exif", exif_profile(exif_res(MM, {72, 1}, {72, 1}, 2))).idat().iend().build(),
     Format::Png, 600, 400, {{H, whole(300), whole(300)}, {E, whole(300), whole(300)}, {X, whole(72), whole(72)}}},
    {"png_text_exif_and_app1_both_count",
     PngBuilder().ihdr(600, 400).raw_profile(Text::zTXt, "APP1", exif_profile(exif_res(MM, {300, 1}, {300, 1}, 2)))
         .raw_profile(Text::tEXt, "exif", exif_profile(exif_res(MM, {200, 1}, {200, 1}, 2))).idat().iend().build(),
     Format::Png, 600, 400, {{X, whole(300), whole(300)}, {X, whole(200), whole(200)}}},
    {"png_text_app1_holding_xmp_is_no_exif",
     png_text(Text::zTXt, "APP1", bytes_of(std::string_view("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 42))),
     Format::Png, 600, 400, {}},
    // XMP in text chunks: "Raw profile type xmp", or APP1 holding XMP
    {"png_text_xmp_attributes", png_text(Text::zTXt, "xmp", bytes_of(xmp("tiff:XResolution='72/1' tiff:YResolution='96/1'", ""))),
     Format::Png, 600, 400, {{XX, whole(72), whole(96)}}},
    {"png_text_xmp_elements_in_cm",
     png_text(Text::tEXt, "xmp", bytes_of(xmp("", "<tiff:XResolution>11811/100</tiff:XResolution>"
                                                 "<tiff:YResolution>11812/100</tiff:YResolution><tiff:ResolutionUnit>3</tiff:ResolutionUnit>"))),
     Format::Png, 600, 400, {{XX, whole(300), whole(300)}}},
    {"png_text_xmp_whole_numbers_and_another_prefix",
     png_text(Text::zTXt, "xmp", bytes_of(std::string("<x:xmpmeta><rdf:Description xmlns:t='http://ns.adobe.com/tiff/1.0/' "
                                                      "t:XResolution='150' t:YResolution='300'/></x:xmpmeta>"))),
     Format::Png, 600, 400, {{XX, whole(150), whole(300)}}},
    {"png_text_app1_holding_xmp",
     png_text(Text::iTXt_compressed, "APP1", concat(bytes_of(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29)),
                                                    bytes_of(xmp("tiff:XResolution='72/1' tiff:YResolution='72/1'", "")))),
     Format::Png, 600, 400, {{XX, whole(72), whole(72)}}},
    {"png_text_xmp_lowest_beside_phys",
     PngBuilder().ihdr(600, 400).phys(11811, 11811, 1).idat()
         .raw_profile(Text::zTXt, "xmp", bytes_of(xmp("tiff:XResolution='72/1' tiff:YResolution='72/1'", ""))).iend().build(),
     Format::Png, 600, 400, {{H, whole(300), whole(300)}, {XX, whole(72), whole(72)}}},
    {"png_text_xmp_only_x_declares_nothing", png_text(Text::zTXt, "xmp", bytes_of(xmp("tiff:XResolution='72/1'", ""))),
     Format::Png, 600, 400, {}},
    {"png_text_xmp_unit_none_declares_nothing",
     png_text(Text::zTXt, "xmp", bytes_of(xmp("tiff:XResolution='72/1' tiff:YResolution='72/1' tiff:ResolutionUnit='1'", ""))),
     Format::Png, 600, 400, {}},
    {"png_text_xmp_no_number_declares_nothing",
     png_text(Text::zTXt, "xmp", bytes_of(xmp("tiff:XResolution='72.5' tiff:YResolution='72/0'", ""))), Format::Png, 600,
     400, {}},
    {"png_itxt_xmp_is_not_a_raw_profile",
     PngBuilder().ihdr(600, 400).text(Text::iTXt, "XML:com.adobe.xmp", xmp("tiff:XResolution='72/1' tiff:YResolution='72/1'", ""))
         .idat().iend().build(),
     Format::Png, 600, 400, {}},
    {"png_text_iptc_declares_nothing", png_text(Text::zTXt, "iptc", exif_profile(exif_res(MM, {72, 1}, {72, 1}, 2))),
     Format::Png, 600, 400, {}},
    {"png_text_other_keyword_declares_nothing",
     PngBuilder().ihdr(600, 400).text(Text::zTXt, "Comment", raw_profile_text("exif", exif_profile(exif_res(MM, {72, 1}, {72, 1}, 2))))
         .idat().iend().build(),
     Format::Png, 600, 400, {}},
    {"png_text_not_hex_declares_nothing",
     PngBuilder().ihdr(600, 400).text(Text::tEXt, "Raw profile type exif", "\nexif\n   4\nExif\n").idat().iend().build(),
     Format::Png, 600, 400, {}},
    {"png_text_not_tiff_declares_nothing", png_text(Text::zTXt, "exif", bytes_of("Exif\0\0nothing")), Format::Png,
     600, 400, {}},
    {"png_text_broken_ifd_declares_nothing", png_text(Text::zTXt, "exif", TiffBuilder(MM).link(0, 0).build()),
     Format::Png, 600, 400, {}},
    {"png_text_broken_stream_declares_nothing",
     PngBuilder().ihdr(600, 400).chunk("zTXt", bytes_of(std::string_view("Raw profile type exif\0\0\x78\x9c\xff\xff", 27)))
         .idat().iend().build(),
     Format::Png, 600, 400, {}},
    {"png_text_with_bad_crc_is_dropped",
     PngBuilder().ihdr(600, 400)
         .chunk_bad_crc("tEXt", concat(bytes_of(std::string_view("Raw profile type exif\0", 22)),
                                       bytes_of(raw_profile_text("exif", exif_res(MM, {72, 1}, {72, 1}, 2)))))
         .idat().iend().build(),
     Format::Png, 600, 400, {}},

    {"png_largest_size", PngBuilder().ihdr(0x7FFFFFFF, 1).idat().build(), Format::Png, 0x7FFFFFFF, 1, {}},

    // TIFF
    {"tiff_II_long_size", tiff_file(II, {300, 1}, {300, 1}, 2), Format::Tiff, 600, 400, {{T, whole(300), whole(300)}}},
    {"tiff_MM_long_size", tiff_file(MM, {300, 1}, {300, 1}, 2), Format::Tiff, 600, 400, {{T, whole(300), whole(300)}}},
    {"tiff_II_short_size", TiffBuilder(II).size(640, 480, true).resolution({72, 1}, {72, 1}, 2).build(), Format::Tiff,
     640, 480, {{T, whole(72), whole(72)}}},
    {"tiff_MM_short_size", TiffBuilder(MM).size(640, 480, true).resolution({72, 1}, {72, 1}, 2).build(), Format::Tiff,
     640, 480, {{T, whole(72), whole(72)}}},
    {"tiff_unit_absent_is_inch", tiff_file(MM, {150, 1}, {150, 1}, std::nullopt), Format::Tiff, 600, 400,
     {{T, whole(150), whole(150)}}},
    {"tiff_cm", tiff_file(II, {11811, 100}, {118, 1}, 3), Format::Tiff, 600, 400, {{T, whole(300), whole(300)}}},
    {"tiff_unit_none_declares_nothing", tiff_file(MM, {300, 1}, {300, 1}, 1), Format::Tiff, 600, 400, {}},
    {"tiff_no_resolution", TiffBuilder(II).size(600, 400).build(), Format::Tiff, 600, 400, {}},
    {"tiff_fraction", tiff_file(II, {299999, 1000}, {300, 1}, 2), Format::Tiff, 600, 400,
     {{T, fraction(299.999), whole(300)}}},
    {"tiff_multi_page_second_without_resolution",
     TiffBuilder(MM).size(600, 400).resolution({300, 1}, {300, 1}).next_ifd().size(60, 40).build(), Format::Tiff, 600,
     400, {{T, whole(300), whole(300)}}},
    {"tiff_every_page_declares",
     TiffBuilder(II).size(600, 400).resolution({300, 1}, {300, 1}, 2).next_ifd().size(600, 400)
         .resolution({72, 1}, {600, 1}, 2).next_ifd().resolution({400, 1}, {150, 1}, 2).build(),
     Format::Tiff, 600, 400, {{T, whole(300), whole(300)}, {T, whole(72), whole(600)}, {T, whole(400), whole(150)}}},
    {"tiff_reduced_copy_is_no_page",
     TiffBuilder(MM).size(600, 400).resolution({300, 1}, {300, 1}, 2).next_ifd().longs(tiff_tag::NewSubfileType, {1})
         .resolution({72, 1}, {72, 1}, 2).next_ifd().shorts(tiff_tag::SubfileType, {2}).resolution({72, 1}, {72, 1}, 2)
         .build(),
     Format::Tiff, 600, 400, {{T, whole(300), whole(300)}}},
    {"tiff_mask_is_no_page",
     TiffBuilder(II).size(600, 400).resolution({300, 1}, {300, 1}, 2).next_ifd().longs(tiff_tag::NewSubfileType, {4})
         .resolution({72, 1}, {72, 1}, 2).build(),
     Format::Tiff, 600, 400, {{T, whole(300), whole(300)}}},
    {"tiff_page_flagged_as_page_counts",
     TiffBuilder(II).size(600, 400).resolution({300, 1}, {300, 1}, 2).next_ifd().longs(tiff_tag::NewSubfileType, {2})
         .resolution({72, 1}, {72, 1}, 2).build(),
     Format::Tiff, 600, 400, {{T, whole(300), whole(300)}, {T, whole(72), whole(72)}}},

    // BMP
    {"bmp_11811_is_300", bmp_file(600, 400, 11811, 11811), Format::Bmp, 600, 400, {{B, whole(300), whole(300)}}},
    {"bmp_2835_is_72", bmp_file(600, 400, 2835, 2835), Format::Bmp, 600, 400, {{B, whole(72), whole(72)}}},
    {"bmp_11810_is_a_fraction", bmp_file(600, 400, 11810, 11811), Format::Bmp, 600, 400,
     {{B, fraction(299.974), whole(300)}}},
    {"bmp_top_down", bmp_file(600, -400, 3780, 3780), Format::Bmp, 600, 400, {{B, whole(96), whole(96)}}},
    {"bmp_both_zero_declares_nothing", bmp_file(600, 400, 0, 0), Format::Bmp, 600, 400, {}},
    {"bmp_negative_declares_nothing", bmp_file(600, 400, -11811, 11811), Format::Bmp, 600, 400, {}},
    {"bmp_zero_on_one_axis", bmp_file(600, 400, 0, 11811), Format::Bmp, 600, 400, {{B, whole(0), whole(300)}}},
    {"bmp_v4_header", bmp_file(600, 400, 11811, 11811, 108), Format::Bmp, 600, 400, {{B, whole(300), whole(300)}}},
    {"bmp_v5_header", bmp_file(600, 400, 11811, 11811, 124), Format::Bmp, 600, 400, {{B, whole(300), whole(300)}}},
    {"bmp_core_header_declares_nothing", bmp_core_file(600, 400), Format::Bmp, 600, 400, {}},

    // WebP
    {"webp_vp8x_exif_II", webp_exif(exif_res(II, {300, 1}, {300, 1}, 2), false), Format::Webp, 600, 400,
     {{E, whole(300), whole(300)}}},
    {"webp_vp8x_exif_MM_with_prefix", webp_exif(exif_res(MM, {72, 1}, {72, 1}, 2), true), Format::Webp, 600, 400,
     {{E, whole(72), whole(72)}}},
    {"webp_vp8x_without_exif", WebpBuilder().vp8x(601, 401, false).vp8(601, 401).build(), Format::Webp, 601, 401, {}},
    {"webp_vp8x_largest_canvas", WebpBuilder().vp8x(1 << 24, 1 << 24).build(), Format::Webp, 1 << 24, 1 << 24, {}},
    {"webp_vp8x_odd_chunk_before_exif",
     WebpBuilder().vp8x(6, 4).chunk("ICCP", Bytes(3, 1)).vp8(6, 4).exif(exif_res(II, {300, 1}, {300, 1}, 2)).build(),
     Format::Webp, 6, 4, {{E, whole(300), whole(300)}}},
    {"webp_vp8", WebpBuilder().vp8(1920, 1080).build(), Format::Webp, 1920, 1080, {}},
    {"webp_vp8l", WebpBuilder().vp8l(16384, 1).build(), Format::Webp, 16384, 1, {}},

    // GIF
    {"gif89a", gif_file(320, 200), Format::Gif, 320, 200, {}},
    {"gif87a", gif_file(1, 65535, true), Format::Gif, 1, 65535, {}},
};

// Holds no state; it ties the row type to the suite, so each row runs as a test of its own and one
// failing row does not hide the others.
class HeaderTable : public ::testing::TestWithParam<HeaderCase> {};

// Reads the file's bytes once and compares format, size and then the fields. The format and size
// checks are EXPECTs, so a wrong size still lets the fields be reported.
TEST_P(HeaderTable, Reads) {
    const HeaderCase& c = GetParam();
    const auto result = read_image_header(c.file);
    // The message is built only when the assertion fails, and then the variant holds the
    // HeaderError; on success, that std::get would throw, but it is not evaluated.
    ASSERT_TRUE(std::holds_alternative<ImageInfo>(result)) << "error " << static_cast<int>(std::get<HeaderError>(result));
    // Refers into `result`, which lives until the end of the test, so no copy is needed.
    const auto& info = std::get<ImageInfo>(result);
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    // Has to stop the test when the counts differ: the loop below indexes both lists with one
    // counter and would run past the end of a shorter info.fields.
    ASSERT_EQ(info.fields.size(), c.fields.size());
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
        // The same index on both sides makes file order part of the expectation: the right fields
        // in another order fail here. The index is printed, since a row can hold three fields.
        EXPECT_EQ(info.fields[i].kind, c.fields[i].kind) << i;
        // The axes are compared separately because rows give them different values, for example
        // 300 x 150, which would expose a swap.
        EXPECT_EQ(info.fields[i].x, c.fields[i].x) << i;
        EXPECT_EQ(info.fields[i].y, c.fields[i].y) << i;
    }
}

// The array is defined above in the same file, so it is initialised before this registration reads
// it. The empty first argument leaves the suite's name without a prefix, and the lambda names each
// test after its row.
INSTANTIATE_TEST_SUITE_P(, HeaderTable, ::testing::ValuesIn(header_cases),
                         [](const auto& info) { return info.param.name; });

// The stored pair, as --details shows it.
TEST(HeaderStoredText, ShowsThePairAsStored) {
    // Returns the text by value, so it outlives the temporary ImageInfo. A file that fails to read
    // makes std::get throw, and one that declares nothing makes at(0) throw; either way the test
    // fails rather than reading past an empty list.
    auto stored = [](const Bytes& file) { return std::get<ImageInfo>(read_image_header(file)).fields.at(0).stored; };
    // Axes that differ show that x comes first. JFIF densities are plain whole numbers, so no
    // denominator appears.
    EXPECT_EQ(stored(jpeg_jfif(1, 72, 96)), "72 x 96 pro Zoll");
    // The number as the file holds it, with its own unit, although the same file counts as 300 DPI
    // in the table above.
    EXPECT_EQ(stored(jpeg_jfif(2, 118, 118)), "118 x 118 pro cm");
    // Rationals are neither reduced nor divided: 118/1 keeps its denominator of 1, and 11811/100
    // is not turned into 118.11.
    EXPECT_EQ(stored(jpeg_exif(exif_res(MM, {11811, 100}, {118, 1}, 3))), "11811/100 x 118/1 pro cm");
    // The file has no unit tag, yet the text names inches, the unit that is then assumed.
    EXPECT_EQ(stored(jpeg_exif(exif_res(II, {300, 1}, {300, 1}, std::nullopt))), "300/1 x 300/1 pro Zoll");
    // SHORT and LONG have no denominator, so both print as bare numbers and the mix of the two
    // types does not show.
    EXPECT_EQ(stored(jpeg_exif(TiffBuilder(II).shorts(tiff_tag::XResolution, {72}).longs(tiff_tag::YResolution, {96}).build())),
              "72 x 96 pro Zoll");
    EXPECT_EQ(stored(jpeg_exif(TiffBuilder(II).shorts(tiff_tag::XResolution, {72}).rationals(tiff_tag::YResolution, {{96, 1}}).build())),
              "72 x 96/1 pro Zoll");  // each axis as stored
    // In little-endian order, B8 FF FF FF is -72 and four FF bytes are -1. The text keeps each
    // sign where it was stored, though both axes count as 0 DPI.
    EXPECT_EQ(stored(jpeg_exif(TiffBuilder(II).entry(tiff_tag::XResolution, tiff_type::SLong, 1, Bytes{0xB8, 0xFF, 0xFF, 0xFF})
                                   .entry(tiff_tag::YResolution, tiff_type::SRational, 1, Bytes{72, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})
                                   .build())),
              "-72 x 72/-1 pro Zoll");
    // The fixed-point number is shown over 65536 and not as a decimal: 300 x 65536 is 19660800,
    // and 72 x 65536 + 1 is 4718593, so a difference of one step stays visible.
    EXPECT_EQ(stored(jpeg_photoshop(ps(300), ps(72) + 1)), "19660800/65536 x 4718593/65536 pro Zoll");
    // The file stores dots per metre, and the text says so; the converted 300 and 72 DPI do not
    // appear.
    EXPECT_EQ(stored(png_phys(11811, 2835, 1)), "11811 x 2835 pro Meter");
    // A zero on one axis is still a declared pair and is shown as stored. Only a BMP with both
    // axes at zero declares nothing, and at(0) would then throw.
    EXPECT_EQ(stored(bmp_file(1, 1, 3780, 0)), "3780 x 0 pro Meter");
}

}  // namespace
}  // namespace korvane
