// Reading a source's Exif, ICC profile, XMP and IPTC in every format, and the JPEG segments
// and PNG chunks that carry them into a new file.

#include <gtest/gtest.h>

#include <functional>

#include "core/conversion/profiles.hpp"
#include "core/formats/tiff_ifd.hpp"
#include "core/formats/zlib_stream.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/picture_files.hpp"

namespace korvane::test {
namespace {

using namespace std::string_view_literals;

// The one Exif block shared by sources and expectations: big-endian, orientation 6, 72/1 dots per
// inch. The write tests rely on both facts, since the resolution has to become 300/1 while the 6
// must survive.
Bytes exif_tiff() { return TiffBuilder(ByteOrder::Big).shorts(274, {6}).resolution({72, 1}, {72, 1}, 2).build(); }

// Bytes that look like nothing in particular, so a reordering or a cut shows.
Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    // Multiplying by 7 alone would repeat after 256 bytes, so i / 251 shifts the sequence as it
    // goes. With seed 3, byte 0 is 3 and byte 256 is 4, which lets swapped or shifted blocks
    // compare unequal.
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed + i / 251);
    return b;
}

// An ICC profile as far as its header goes: size, the colour space at byte 16, "acsp".
Bytes icc_profile(std::size_t size, std::string_view colour_space = "RGB ") {
    // The fields below overwrite bytes up to index 39, so size must be at least 40, and
    // colour_space must hold four characters, hence the trailing space in "RGB ".
    Bytes icc = pattern(size, 3);
    // The size goes in big-endian: 150000 is 0x000249F0 and is stored as 00 02 49 F0.
    for (int i = 0; i < 4; ++i) icc[i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i) icc[16 + i] = static_cast<std::uint8_t>(colour_space[i]);
    for (int i = 0; i < 4; ++i) icc[36 + i] = static_cast<std::uint8_t>("acsp"[i]);
    return icc;
}

// The resolution stands here as 72/1 in plain attributes. The write tests search for the same
// three attributes, in this order and with these quotes, saying 300/1, so changing their form here
// means changing xmp_saying_300 too.
const std::string xmp_packet =
    "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
    "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:XResolution='72/1' tiff:YResolution='72/1' "
    "tiff:ResolutionUnit='2'/></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

// Two IIM records: 2:25 keyword "Haus", 2:80 by-line "Müller".
const Bytes iptc_records{0x1C, 0x02, 0x19, 0x00, 0x04, 'H', 'a', 'u', 's', 0x1C, 0x02, 0x50, 0x00, 0x07,
                         'M',  0xC3, 0xBC, 'l',  'l',  'e', 'r'};

// Builds the payload of one ICC segment: a 12-byte name including its zero, the chunk's number
// counted from 1, the number of chunks, then the part. These 14 bytes leave 65519 of a segment's
// 65533 for the profile. Nothing checks the numbers, so the damaged cases can pass wrong ones.
Bytes app2_icc(std::uint8_t sequence, std::uint8_t count, std::span<const std::uint8_t> part) {
    // The sv suffix keeps the zero written in the literal; a conversion from a plain C string
    // would stop before it.
    return concat(concat(bytes_of("ICC_PROFILE\0"sv), Bytes{sequence, count}), part);
}

// Resource 0x0404 is where Photoshop's resource list keeps IPTC records.
Bytes photoshop_iptc(const Bytes& iim) { return photoshop_resource(0x0404, iim); }

// An iCCP chunk is a name, its terminating zero, a compression method (0 for zlib) and the
// compressed profile; the two zeros in the literal are the terminator and the method.
Bytes iccp(const Bytes& icc) { return concat(bytes_of("Some name\0\0"sv), deflate_bytes(icc)); }

// The initialiser is positional: Exif, ICC, XMP, the XMP's extension parts (none here), IPTC.
// Photoshop resources and comments keep their defaults, and with_photoshop adds the former.
Profiles all_four(const Bytes& icc) { return {exif_tiff(), icc, bytes_of(xmp_packet), {}, iptc_records}; }

// Takes the profiles by value, so the caller's set stays as it was and the call can be nested in a
// table row.
Profiles with_photoshop(Profiles p, const Bytes& resources) {
    p.photoshop = resources;
    return p;
}

// One readable file and what must come out of it. The file is made by a function, so it is built
// when its test runs and not while the table is put together; the expected profiles are built with
// the table.
struct Source {
    std::string name;
    std::function<Bytes()> make;
    Profiles expected;
};

// GoogleTest finds this by argument-dependent lookup and prints a parameter with it, so a failure
// shows the case's name.
void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

// The lambdas that need local data capture it by value because they run long after this function
// has returned; a reference to icc or part would dangle by then.
std::vector<Source> sources() {
    const Bytes icc = icc_profile(150000);  // three APP2 chunks
    // Cuts chunk i, counted from 0, out of the profile. The end is clamped to the profile's size:
    // chunks 0 and 1 hold 65519 bytes each and chunk 2 the remaining 18962. The sequence numbers
    // in the segments are one higher than i.
    const auto part = [icc](std::size_t i) {
        return Bytes(icc.begin() + static_cast<std::ptrdiff_t>(i * 65519),
                     icc.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(icc.size(), (i + 1) * 65519)));
    };
    return {
        {"JpegAllFour",
         [=] {
             // The APP13 list carries a resolution resource beside the IPTC. Reading must give the
             // list whole as Photoshop resources and, besides that, the records unwrapped as IPTC,
             // so the same records are expected in two places.
             return JpegBuilder().jfif(1, 72, 72).exif(exif_tiff())
                 .segment(0xE1, concat(bytes_of("http://ns.adobe.com/xap/1.0/\0"sv), bytes_of(xmp_packet)))
                 .segment(0xE2, app2_icc(1, 3, part(0))).segment(0xE2, app2_icc(2, 3, part(1)))
                 .segment(0xE2, app2_icc(3, 3, part(2)))
                 .photoshop_resources(concat(photoshop_resource(0x03ED, photoshop_resolution_info(72 << 16, 72 << 16)),
                                             photoshop_iptc(iptc_records)))
                 .sof(8, 8).sos().eoi().build();
         },
         with_photoshop(all_four(icc), concat(photoshop_resource(0x03ED, photoshop_resolution_info(72 << 16, 72 << 16)),
                                              photoshop_iptc(iptc_records)))},
        {"JpegIccChunksOutOfOrder",
         [=] {
             // The chunks come as 3, 1, 2, so the profile is right only if it is joined by
             // sequence number and not by position in the file.
             return JpegBuilder().segment(0xE2, app2_icc(3, 3, part(2))).segment(0xE2, app2_icc(1, 3, part(0)))
                 .segment(0xE2, app2_icc(2, 3, part(1))).sof(8, 8).sos().eoi().build();
         },
         Profiles{{}, icc, {}, {}, {}}},
        {"JpegIptcInASecondApp13",
         [=] {
             // Photoshop splits a long list: the IPTC block begins in the first segment.
             const Bytes list = concat(photoshop_resource(0x0425, Bytes(16, 1)), photoshop_iptc(iptc_records));
             // The first resource takes 28 bytes, 12 of header and 16 of data, so a cut at 30
             // leaves two bytes of the IPTC resource's signature in the first segment. The
             // segments have to be joined before the list is parsed.
             return JpegBuilder().photoshop_resources(cut_to(list, 30))
                 .photoshop_resources(Bytes(list.begin() + 30, list.end())).sof(8, 8).sos().eoi().build();
         },
         with_photoshop(Profiles{{}, {}, {}, {}, iptc_records},
                        concat(photoshop_resource(0x0425, Bytes(16, 1)), photoshop_iptc(iptc_records)))},
        {"JpegComments",
         [] {
             return JpegBuilder().segment(0xFE, bytes_of("erster"sv)).jfif(1, 72, 72).segment(0xFE, Bytes{'z', 0xE4, 0})
                 .sof(8, 8).sos().eoi().build();
         },
         [] {
             // 0xE4 followed by a zero is not valid UTF-8, and the zero ends the comment. Reading
             // must neither convert nor trim it; trimming belongs to writing a PNG, where the same
             // kind of comment loses its trailing zeros.
             Profiles p;
             p.comments = {bytes_of("erster"sv), Bytes{'z', 0xE4, 0}};  // as stored
             return p;
         }()},
        {"JpegNone", [] { return JpegBuilder().jfif(1, 72, 72).sof(8, 8).sos().eoi().build(); }, Profiles{}},
        {"PngAllFour",
         [=] {
             // Covers ICC and Exif in their standard chunks; XMP and IPTC in a PNG have cases of
             // their own below. The Exif is expected back as bare TIFF data.
             return PngBuilder().ihdr(8, 8).chunk("iCCP", iccp(icc)).exif(exif_tiff(), true).idat().iend().build();
         },
         Profiles{exif_tiff(), icc, {}, {}, {}}},
        {"PngChunkWithBadCrcIsSkipped",
         [=] { return PngBuilder().ihdr(8, 8).chunk_bad_crc("iCCP", iccp(icc)).idat().iend().build(); }, Profiles{}},
        {"PngXmpInItxtAndIptcAsExifToolWritesIt",
         [=] {
             // The raw profile named "iptc" holds a Photoshop resource around the records. Only
             // the records are expected, with no Photoshop resources, unlike the "8bim" case
             // further down, which yields both.
             return PngBuilder().ihdr(8, 8).text(PngBuilder::Text::iTXt, "XML:com.adobe.xmp", xmp_packet)
                 .raw_profile(PngBuilder::Text::zTXt, "iptc", photoshop_iptc(iptc_records)).idat().iend().build();
         },
         Profiles{{}, {}, bytes_of(xmp_packet), {}, iptc_records}},
        {"PngCompressedXmpAfterTheImageData",
         [=] {
             // The text follows IDAT, so a reader that stopped at the image data would miss it.
             return PngBuilder().ihdr(8, 8).idat().text(PngBuilder::Text::iTXt_compressed, "XML:com.adobe.xmp", xmp_packet)
                 .iend().build();
         },
         Profiles{{}, {}, bytes_of(xmp_packet), {}, {}}},
        {"PngRawProfilesAsImageMagickWritesThem",
         [=] {
             // Here the Exif has the "Exif\0\0" prefix, which must be taken off, and the IPTC
             // consists of bare records with no resource around them. Both tEXt and zTXt occur, so
             // the hex form has to be read plain and compressed.
             return PngBuilder().ihdr(8, 8).raw_profile(PngBuilder::Text::zTXt, "exif", concat(bytes_of("Exif\0\0"sv), exif_tiff()))
                 .raw_profile(PngBuilder::Text::tEXt, "icc", icc).raw_profile(PngBuilder::Text::zTXt, "xmp", bytes_of(xmp_packet))
                 .raw_profile(PngBuilder::Text::tEXt, "iptc", iptc_records).idat().iend().build();
         },
         all_four(icc)},
        {"PngIptcInA8bimRawProfile",
         [=] {
             // An "8bim" raw profile is a resource list in its own right, so it is reported whole
             // and its IPTC records are reported again on their own.
             return PngBuilder().ihdr(8, 8).raw_profile(PngBuilder::Text::tEXt, "8bim", photoshop_iptc(iptc_records))
                 .idat().iend().build();
         },
         with_photoshop(Profiles{{}, {}, {}, {}, iptc_records}, photoshop_iptc(iptc_records))},
        {"PngCommentsInEachTextChunk",
         [] {
             // Comments are expected in file order across the three chunk types and on both sides
             // of IDAT. The keyword matches in either case, "Comment" or "comment", while "Title"
             // is left out.
             return PngBuilder().ihdr(8, 8).text(PngBuilder::Text::tEXt, "Comment", "eins")
                 .text(PngBuilder::Text::tEXt, "Title", "kein Kommentar").text(PngBuilder::Text::zTXt, "Comment", "zwei")
                 .idat().text(PngBuilder::Text::iTXt, "Comment", "drei \xC3\xA4").text(PngBuilder::Text::tEXt, "comment", "vier")
                 .iend().build();
         },
         [] {
             Profiles p;
             p.comments = {bytes_of("eins"sv), bytes_of("zwei"sv), bytes_of("drei \xC3\xA4"sv), bytes_of("vier"sv)};
             return p;
         }()},
        {"PngStandardChunksWinOverRawProfiles",
         [=] {
             // The raw profiles come first and hold different bytes from the standard chunks after
             // them. Taking whichever comes first would therefore fail for ICC, Exif and XMP
             // alike.
             return PngBuilder().ihdr(8, 8).raw_profile(PngBuilder::Text::tEXt, "icc", pattern(300, 9))
                 .raw_profile(PngBuilder::Text::tEXt, "exif", TiffBuilder().build())
                 .raw_profile(PngBuilder::Text::tEXt, "xmp", bytes_of("<x:xmpmeta/>"))
                 .chunk("iCCP", iccp(icc)).exif(exif_tiff()).text(PngBuilder::Text::iTXt, "XML:com.adobe.xmp", xmp_packet)
                 .idat().iend().build();
         },
         Profiles{exif_tiff(), icc, bytes_of(xmp_packet), {}, {}}},
        {"TiffTags",
         [=] {
             // A TIFF's own orientation is handed on as a small Exif block with just that tag,
             // big-endian even though this source is little-endian. The IPTC entry counts 6 LONGs,
             // 24 bytes for 21 bytes of records, and the three padding zeros must not come back.
             return TiffBuilder(ByteOrder::Little).size(8, 8).shorts(274, {8})
                 .entry(700, tiff_type::Byte, static_cast<std::uint32_t>(xmp_packet.size()), bytes_of(xmp_packet))
                 // IPTC as LONG, padded with zeros to whole LONGs, as writers store it
                 .entry(33723, tiff_type::Long, 6, concat(iptc_records, Bytes(3, 0)))
                 .entry(34675, tiff_type::Undefined, static_cast<std::uint32_t>(icc.size()), icc)
                 .build();
         },
         Profiles{TiffBuilder(ByteOrder::Big).shorts(274, {8}).build(), icc, bytes_of(xmp_packet), {}, iptc_records}},
        {"BigTiffTags",
         [=] {
             // The same tags behind BigTIFF's wider offsets and in big-endian order. The recipe
             // sets no orientation, so no Exif is expected.
             TiffRecipe big;
             big.width = 8, big.height = 8, big.bigtiff = true, big.big_endian = true;
             big.samples = sample_values(8 * 8 * 3, 8);
             big.icc = icc, big.xmp = bytes_of(xmp_packet);
             return libtiff_file(big);
         },
         Profiles{{}, icc, bytes_of(xmp_packet), {}, {}}},
        {"TiffIptcInPhotoshopTag",
         [=] {
             // Tag 34377 holds a Photoshop resource list. With no IPTC tag of its own in the file,
             // the records have to be found inside that list.
             const Bytes irb = photoshop_iptc(iptc_records);
             return TiffBuilder().size(8, 8).entry(34377, tiff_type::Undefined, static_cast<std::uint32_t>(irb.size()), irb)
                 .build();
         },
         with_photoshop(Profiles{{}, {}, {}, {}, iptc_records}, photoshop_iptc(iptc_records))},
        {"PngExifWithoutPrefix", [] { return PngBuilder().ihdr(8, 8).exif(exif_tiff()).idat().iend().build(); },
         Profiles{exif_tiff(), {}, {}, {}, {}}},
        {"WebpExifWithoutPrefix", [] { return WebpBuilder().vp8x(8, 8).vp8(8, 8).exif(exif_tiff()).build(); },
         Profiles{exif_tiff(), {}, {}, {}, {}}},
        {"BmpV5EmbeddedProfile", [=] { return bmp_with_icc(icc); }, Profiles{{}, icc, {}, {}, {}}},
        {"BmpWithoutProfile", [] { return bmp_file(1, 1, 2835, 2835, 124); }, Profiles{}},
        {"GifApplicationExtensions", [=] { return gif_with(icc, xmp_packet); }, Profiles{{}, icc, bytes_of(xmp_packet), {}, {}}},
        {"GifWithout", [] { return gif_file(1, 1); }, Profiles{}},
        {"WebpChunks",
         [=] {
             // ICCP stands before the image data and EXIF and XMP after it. The EXIF chunk is made
             // with the builder's flag set, and the block must still come back as bare TIFF data.
             return WebpBuilder().vp8x(8, 8).chunk("ICCP", icc).vp8(8, 8).exif(exif_tiff(), true)
                 .chunk("XMP ", bytes_of(xmp_packet)).build();
         },
         Profiles{exif_tiff(), icc, bytes_of(xmp_packet), {}, {}}},
        // The RIFF size ends the chunks after VP8X (18 bytes) and VP8 (26): what follows is
        // no part of the file for any reader.
        {"WebpChunkAfterTheRiffEnd",
         [=] { return WebpBuilder().vp8x(8, 8).vp8(8, 8).chunk("ICCP", icc).riff_size(4 + 18 + 26).build(); },
         Profiles{}},
    };
}

class ReadProfiles : public testing::TestWithParam<Source> {};

TEST_P(ReadProfiles, FindsEachAsStored) {
    const auto read = read_profiles(GetParam().make());
    // GoogleTest evaluates the streamed message only when the assertion fails, so the std::get in
    // it runs just when an error is really there.
    ASSERT_TRUE(std::holds_alternative<Profiles>(read)) << static_cast<int>(std::get<ConversionError>(read));
    const Profiles& p = std::get<Profiles>(read);
    const Profiles& e = GetParam().expected;
    // Comparing field by field makes a failure name the kind of profile that went wrong.
    EXPECT_EQ(p.exif, e.exif) << "Exif";
    EXPECT_EQ(p.icc, e.icc) << "ICC";
    EXPECT_EQ(p.xmp, e.xmp) << "XMP";
    EXPECT_EQ(p.iptc, e.iptc) << "IPTC";
    EXPECT_EQ(p.photoshop, e.photoshop) << "Photoshop";
    EXPECT_EQ(p.comments, e.comments) << "comments";
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, ReadProfiles, testing::ValuesIn(sources()),
                         [](const testing::TestParamInfo<Source>& info) { return info.param.name; });

TEST(ReadProfiles, NoneWhereThereAreNone) {
    // This file is the control for the row with the shortened RIFF size: its EXIF is found while
    // the size is true, so an empty result there is due to the size alone.
    const WebpBuilder exif_last = WebpBuilder().vp8(8, 8).exif(exif_tiff());
    ASSERT_TRUE(std::get<Profiles>(read_profiles(exif_last.build())).exif);
    struct Row {
        const char* name;
        Bytes file;
    };
    // Finding nothing is a success with empty profiles, not an error. That goes even for bytes
    // that start with a bitmap's "BM" but are no image.
    for (const Row& row : {
             Row{"JPEG", JpegBuilder().jfif(1, 72, 72).sof(8, 8).sos().eoi().build()},
             Row{"PNG", PngBuilder().ihdr(8, 8).idat().iend().build()},
             Row{"upright TIFF: no orientation to carry", TiffBuilder().size(8, 8).shorts(274, {1}).build()},
             Row{"simple WebP", WebpBuilder().vp8(8, 8).build()},
             // "WEBP" and the 26 bytes of the VP8 chunk: no reader sees the EXIF after them.
             Row{"EXIF after the RIFF's end", WebpBuilder(exif_last).riff_size(4 + 26).build()},
             Row{"no image", bytes_of("BM not really")},
         }) {
        const auto read = read_profiles(row.file);
        ASSERT_TRUE(std::holds_alternative<Profiles>(read)) << row.name;
        EXPECT_EQ(std::get<Profiles>(read), Profiles{}) << row.name;
    }
}

// One unreadable file and the error it must give. The bytes are held ready-made, unlike in Source,
// so files costly to build do not belong in this table.
struct Broken {
    std::string name;
    Bytes file;
    ConversionError error;
};

void PrintTo(const Broken& b, std::ostream* os) { *os << b.name; }

std::vector<Broken> broken() {
    using E = ConversionError;
    const Bytes icc = icc_profile(1000);
    // These views point into the local icc. That holds because app2_icc copies them into new bytes
    // before the function returns.
    const std::span<const std::uint8_t> half1 = std::span<const std::uint8_t>(icc).first(500),
                                        half2 = std::span<const std::uint8_t>(icc).subspan(500);
    const auto jpeg = [](std::initializer_list<Bytes> app2) {
        JpegBuilder b;
        for (const Bytes& p : app2) b.segment(0xE2, p);
        return b.sof(8, 8).sos().eoi().build();
    };
    // A zlib stream ends in a 4-byte checksum, so dropping 6 bytes removes that and the last 2
    // bytes of compressed data.
    Bytes bad_zlib = iccp(icc);
    bad_zlib.resize(bad_zlib.size() - 6);
    // The ICC rows each break one rule of the numbering: a gap, a repeat, differing counts, a
    // number 0 where counting starts at 1, and no numbers after the name. Other rows declare more
    // than they hold, such as an ICCP chunk of 9000 bytes with 1000 present. A cut JPEG with no
    // profile in it gets the general error SourceEndsEarly.
    return {
        {"IccChunkMissing", jpeg({app2_icc(1, 2, half1)}), E::IccProfileDamaged},
        {"IccChunkTwice", jpeg({app2_icc(1, 2, half1), app2_icc(1, 2, half1)}), E::IccProfileDamaged},
        {"IccCountsDisagree", jpeg({app2_icc(1, 2, half1), app2_icc(2, 3, half2)}), E::IccProfileDamaged},
        {"IccNumberZero", jpeg({app2_icc(0, 1, icc)}), E::IccProfileDamaged},
        {"IccNoNumbers", jpeg({bytes_of("ICC_PROFILE\0"sv)}), E::IccProfileDamaged},
        {"IccpCutStream", PngBuilder().ihdr(8, 8).chunk("iCCP", bad_zlib).idat().iend().build(), E::IccProfileDamaged},
        {"IccpNoName", PngBuilder().ihdr(8, 8).chunk("iCCP", concat(Bytes{0, 0}, deflate_bytes(icc))).idat().iend().build(),
         E::IccProfileDamaged},
        {"TiffIccPastTheEnd", TiffBuilder().size(8, 8).entry_at(34675, tiff_type::Undefined, 5000, 200).build(),
         E::IccProfileDamaged},
        {"TiffXmpPastTheEnd", TiffBuilder().size(8, 8).entry_at(700, tiff_type::Byte, 5000, 200).build(), E::XmpDamaged},
        {"TiffIptcPastTheEnd", TiffBuilder().size(8, 8).entry_at(33723, tiff_type::Long, 5000, 200).build(),
         E::IptcDamaged},
        {"WebpIccpCut", WebpBuilder().vp8x(8, 8).vp8(8, 8).chunk_raw("ICCP", 9000, icc).build(), E::IccProfileDamaged},
        {"RawIptcNotHex",
         PngBuilder().ihdr(8, 8).text(PngBuilder::Text::tEXt, "Raw profile type iptc", "\niptc\n       4\n1c0zz\n")
             .idat().iend().build(),
         E::IptcDamaged},
        {"RawXmpOddDigits",
         PngBuilder().ihdr(8, 8).text(PngBuilder::Text::zTXt, "Raw profile type xmp", "\nxmp\n       1\n3c3\n").idat().iend().build(),
         E::XmpDamaged},
        {"CompressedXmpCut",
         [] {
             // After the keyword and its zero come the compression flag 1, method 0, and two zeros
             // ending an empty language tag and an empty translated keyword. The cut then takes
             // the stream's checksum and 4 bytes of its data.
             Bytes data = concat(bytes_of("XML:com.adobe.xmp\0\1\0\0\0"sv), deflate_bytes(bytes_of(xmp_packet)));
             data.resize(data.size() - 8);
             return PngBuilder().ihdr(8, 8).chunk("iTXt", data).idat().iend().build();
         }(),
         E::XmpDamaged},
        {"WebpExifCut", WebpBuilder().vp8x(8, 8).vp8(8, 8).chunk_raw("EXIF", 4000, Bytes{'M', 'M'}).build(), E::ExifDamaged},
        {"BmpProfilePastTheEnd", bmp_with_icc(icc, 5000), E::IccProfileDamaged},
        {"GifXmpWithoutItsTrailer", gif_with(std::nullopt, xmp_packet, false), E::XmpDamaged},
        {"GifIccCut", cut_to(gif_with(icc, std::nullopt), 500), E::IccProfileDamaged},
        {"JpegWithoutEoi", cut_to(JpegBuilder().sof(8, 8).sos().eoi().build(), 20), E::SourceEndsEarly},
    };
}

class ReadProfilesRefuses : public testing::TestWithParam<Broken> {};

// One damaged profile fails the whole read, so a caller cannot lose it unnoticed. A PNG chunk with
// a bad CRC is different: the table above expects it to be skipped.
TEST_P(ReadProfilesRefuses, AProfileItCannotReadWhole) {
    const auto read = read_profiles(GetParam().file);
    ASSERT_TRUE(std::holds_alternative<ConversionError>(read));
    EXPECT_EQ(std::get<ConversionError>(read), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Damaged, ReadProfilesRefuses, testing::ValuesIn(broken()),
                         [](const testing::TestParamInfo<Broken>& info) { return info.param.name; });

TEST(ReadProfilesRefuses, AnIccpInflatingPastTheLimit) {
    // Made here, not in the table: the table is built whenever the test program starts.
    const Bytes bomb = PngBuilder().ihdr(8, 8)
                           .chunk("iCCP", concat(bytes_of("x\0\0"sv), deflate_bytes(Bytes(max_inflated_profile + 1, 0))))
                           .idat().iend().build();
    // The stream itself is well formed and only one byte too long once inflated, yet it gives the
    // same error as a damaged one.
    const auto read = read_profiles(bomb);
    ASSERT_TRUE(std::holds_alternative<ConversionError>(read));
    EXPECT_EQ(std::get<ConversionError>(read), ConversionError::IccProfileDamaged);
}

// Texts that each inflate within bounds but together past the file's budget: a file of
// a few MB must not hold the conversion up for seconds.
TEST(ReadProfilesRefuses, TextsInflatingPastTheFilesBudgetTogether) {
    using Text = PngBuilder::Text;
    // Fifteen MiB of spaces compress to very little, so the file stays small while each text
    // inflates to just over 15 MiB.
    const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>" + std::string(std::size_t{15} << 20, ' ') +
                               "</x:xmpmeta>";
    // Four texts come to about 60 MiB and must pass, five to about 75 MiB and must not, so the
    // counts bracket the budget and have to move with it. Repeats of the same keyword count
    // towards it as well.
    for (const int count : {4, 5}) {
        PngBuilder png;
        png.ihdr(8, 8);
        for (int i = 0; i < count; ++i) png.text(Text::iTXt_compressed, "XML:com.adobe.xmp", packet);
        const auto read = read_profiles(png.idat().iend().build());
        if (count == 4) {
            EXPECT_TRUE(std::holds_alternative<Profiles>(read));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<ConversionError>(read));
        EXPECT_EQ(std::get<ConversionError>(read), ConversionError::PngTextsTooLarge);
    }
}

// The resolution IFD0 of TIFF data declares, as x/y numerators over denominators and unit.
struct Declared {
    Rational x, y;
    // Reads as 0 when the tag is absent or has no readable value.
    std::uint32_t unit;
    std::optional<std::uint32_t> orientation;
};

// Data that cannot be opened gives an empty Declared, which then fails the comparisons of
// expect_says_300. If IFD0 cannot be read, std::get throws and GoogleTest reports that as the
// failure.
Declared declared_by(const Bytes& tiff) {
    const auto data = TiffData::open(tiff);
    if (!data) return {};
    const Ifd ifd0 = std::get<Ifd>(data->ifd(data->first_ifd()));
    // An absent tag and an unreadable value both become a default Rational, so the helper itself
    // needs no assertions.
    const auto rational = [&](std::uint16_t tag) {
        const IfdEntry* e = ifd0.find(tag);
        return e ? data->rational(*e).value_or(Rational{}) : Rational{};
    };
    const IfdEntry* unit = ifd0.find(tiff_tag::ResolutionUnit);
    const IfdEntry* orientation = ifd0.find(274);
    return {rational(tiff_tag::XResolution), rational(tiff_tag::YResolution),
            unit ? data->unsigned_value(*unit).value_or(0) : 0,
            orientation ? data->unsigned_value(*orientation) : std::nullopt};
}

// Meant for blocks written from exif_tiff(): the resolution must have changed from 72/1 to 300/1
// in inches, and the orientation must still be 6, showing that the rest of the IFD was kept.
void expect_says_300(const Bytes& tiff) {
    const Declared d = declared_by(tiff);
    EXPECT_EQ(d.x.numerator, 300U);
    EXPECT_EQ(d.x.denominator, 1U);
    EXPECT_EQ(d.y.numerator, 300U);
    EXPECT_EQ(d.y.denominator, 1U);
    EXPECT_EQ(d.unit, 2U);
    EXPECT_EQ(d.orientation, 6U);
}

const std::string xmp_saying_300 =
    "tiff:XResolution='300/1' tiff:YResolution='300/1' tiff:ResolutionUnit='2'";

TEST(JpegProfileSegments, CarryEachAndReadBackAsStoredSaving300) {
    // Two full chunks and one byte more, the smallest profile that needs a third segment.
    const Bytes icc = icc_profile(65519 * 2 + 1);
    const auto made = jpeg_profile_segments(all_four(icc));
    ASSERT_TRUE(std::holds_alternative<std::vector<JpegProfileSegment>>(made));
    const auto& segments = std::get<std::vector<JpegProfileSegment>>(made);
    std::vector<std::uint8_t> markers;
    JpegBuilder jpeg;
    jpeg.jfif(1, 300, 300);
    for (const auto& s : segments) {
        markers.push_back(s.marker);
        // A segment's 16-bit length counts its own two bytes, which leaves 65535 - 2 = 65533 for
        // the payload.
        EXPECT_LE(s.payload.size(), 65533U);
        jpeg.segment(s.marker, s.payload);
    }
    // The order is Exif, XMP, the three ICC chunks and the Photoshop segment. The indices below
    // depend on it: segments 2 to 4 are the ICC chunks.
    EXPECT_EQ(markers, (std::vector<std::uint8_t>{0xE1, 0xE1, 0xE2, 0xE2, 0xE2, 0xED}));
    EXPECT_EQ(segments[2].payload.size(), 14U + 65519U);
    EXPECT_EQ(segments[4].payload.size(), 14U + 1U);
    // Bytes 12 and 13 follow the 12-byte name and say chunk 3 of 3.
    EXPECT_EQ(Bytes(segments[4].payload.begin() + 12, segments[4].payload.begin() + 14), (Bytes{3, 3}));

    // The written segments go through the reader, so both sides must agree on the framing. ICC and
    // IPTC must match byte for byte, while Exif and XMP differ from the input in their resolution.
    const auto read = read_profiles(jpeg.sof(8, 8).sos().eoi().build());
    ASSERT_TRUE(std::holds_alternative<Profiles>(read));
    const Profiles& back = std::get<Profiles>(read);
    EXPECT_EQ(back.icc, icc);
    EXPECT_EQ(back.iptc, iptc_records);
    ASSERT_TRUE(back.exif);
    expect_says_300(*back.exif);
    ASSERT_TRUE(back.xmp);
    EXPECT_NE(std::string(back.xmp->begin(), back.xmp->end()).find(xmp_saying_300), std::string::npos);
}

// A PNG holding `chunks` after IHDR, and their types in order.
std::pair<std::vector<std::string>, Bytes> png_with(const std::vector<PngProfileChunk>& chunks) {
    PngBuilder png;
    png.ihdr(8, 8);
    std::vector<std::string> types;
    for (const auto& c : chunks) {
        // Built from the range of the type's characters, so the type needs no terminating zero.
        types.emplace_back(c.type.begin(), c.type.end());
        png.chunk(types.back(), c.data);
    }
    return {types, png.idat().iend().build()};
}

TEST(PngProfileChunks, CarryEachAndReadBackAsStoredSaying300) {
    const Bytes icc = icc_profile(5000);
    const auto made = png_profile_chunks(all_four(icc));
    ASSERT_TRUE(std::holds_alternative<std::vector<PngProfileChunk>>(made));
    const auto [types, file] = png_with(std::get<std::vector<PngProfileChunk>>(made));
    // The iTXt chunk carries the XMP and the zTXt chunk the IPTC in hex form. PNG requires iCCP to
    // stand before the image data, and png_with puts the chunks there.
    EXPECT_EQ(types, (std::vector<std::string>{"iCCP", "eXIf", "iTXt", "zTXt"}));
    const auto read = read_profiles(file);
    ASSERT_TRUE(std::holds_alternative<Profiles>(read));
    const Profiles& back = std::get<Profiles>(read);
    EXPECT_EQ(back.icc, icc);
    ASSERT_TRUE(back.exif);
    expect_says_300(*back.exif);
}

// The resources whole with their resolution saying 300, the IPTC not added twice, and each
// comment in COM segments (a long one split); read back as they went in.
TEST(JpegProfileSegments, CarryPhotoshopResourcesWholeAndComments) {
    // Two resources that have nothing to do with resolution or IPTC and must pass through
    // unchanged. Their data is 1 and 19 bytes long, both odd, which is where the format adds a pad
    // byte.
    const Bytes others = concat(photoshop_resource(0x040A, Bytes{1}), photoshop_resource(0x040B, bytes_of("https://example.org")));
    Profiles p;
    p.photoshop = concat(concat(others, photoshop_resource(0x03ED, photoshop_resolution_info(72 << 16, 72 << 16))),
                         photoshop_iptc(iptc_records));
    // The same records are already in the resource list, so the expected markers show a single
    // APP13.
    p.iptc = iptc_records;
    // 70000 bytes exceed one segment and are split into 65533 and 4467.
    p.comments = {bytes_of("kurz"sv), pattern(70000, 4)};
    const auto made = jpeg_profile_segments(p);
    ASSERT_TRUE(std::holds_alternative<std::vector<JpegProfileSegment>>(made));
    JpegBuilder jpeg;
    std::vector<std::uint8_t> markers;
    for (const auto& s : std::get<std::vector<JpegProfileSegment>>(made)) {
        markers.push_back(s.marker);
        jpeg.segment(s.marker, s.payload);
    }
    EXPECT_EQ(markers, (std::vector<std::uint8_t>{0xED, 0xFE, 0xFE, 0xFE}));
    const auto read = read_profiles(jpeg.sof(8, 8).sos().eoi().build());
    ASSERT_TRUE(std::holds_alternative<Profiles>(read));
    const Profiles& back = std::get<Profiles>(read);
    EXPECT_EQ(back.photoshop, concat(concat(others, photoshop_resource(0x03ED, photoshop_resolution_info(300 << 16, 300 << 16))),
                                     photoshop_iptc(iptc_records)));
    EXPECT_EQ(back.iptc, iptc_records);
    const Bytes long_one = pattern(70000, 4);
    // Reading does not join COM segments, as nothing in them marks a continuation. Two comments
    // went in and three come back.
    EXPECT_EQ(back.comments, (std::vector<Bytes>{bytes_of("kurz"sv), Bytes(long_one.begin(), long_one.begin() + 65533),
                                                 Bytes(long_one.begin() + 65533, long_one.end())}));

    // IPTC from elsewhere (a PNG's raw iptc) joins resources that hold none.
    p.photoshop = others;
    // p.iptc is still set from above. With no IPTC resource in the list, one is appended behind
    // the others, which keep their order, and APP13 is the first segment because Exif, XMP and ICC
    // are empty.
    const auto joined = jpeg_profile_segments(p);
    const auto& app13 = std::get<std::vector<JpegProfileSegment>>(joined).at(0);
    EXPECT_EQ(app13.payload, concat(concat(bytes_of("Photoshop 3.0\0"sv), others), photoshop_iptc(iptc_records)));
}

TEST(PngProfileChunks, PhotoshopResourcesAsImageMagicksRawProfileAndCommentsAsText) {
    Profiles p;
    p.photoshop = photoshop_resource(0x03ED, photoshop_resolution_info(72 << 16, 72 << 16));
    // One comment for each way of writing: plain ASCII, bytes that are not UTF-8, and UTF-8 beyond
    // ASCII. The last literal is split before the "e" because the hex escape would otherwise
    // swallow it as another digit.
    p.comments = {bytes_of("Hafen"sv), Bytes{'S', 'e', 'e', ' ', 0xE4, 0, 0}, bytes_of("Gr\xC3\xBC\xC3\x9F" "e"sv)};
    const auto made = png_profile_chunks(p);
    ASSERT_TRUE(std::holds_alternative<std::vector<PngProfileChunk>>(made));
    const auto [types, file] = png_with(std::get<std::vector<PngProfileChunk>>(made));
    // The resources come first as zTXt. ASCII and non-UTF-8 comments go into tEXt, and only the
    // one in real UTF-8 needs iTXt.
    EXPECT_EQ(types, (std::vector<std::string>{"zTXt", "tEXt", "tEXt", "iTXt"}));
    const auto read = read_profiles(file);
    ASSERT_TRUE(std::holds_alternative<Profiles>(read));
    const Profiles& back = std::get<Profiles>(read);
    EXPECT_EQ(back.photoshop, photoshop_resource(0x03ED, photoshop_resolution_info(300 << 16, 300 << 16)));
    // The second comment returns without its two trailing zeros, since a PNG text may not contain
    // them; its 0xE4 stays as it was.
    EXPECT_EQ(back.comments, (std::vector<Bytes>{bytes_of("Hafen"sv), Bytes{'S', 'e', 'e', ' ', 0xE4},
                                                 bytes_of("Gr\xC3\xBC\xC3\x9F" "e"sv)}));
}

TEST(PngProfileChunks, IptcInImageMagicksHexForm) {
    const auto made = png_profile_chunks(Profiles{{}, {}, {}, {}, iptc_records});
    const auto& chunk = std::get<std::vector<PngProfileChunk>>(made).at(0);
    // The first zero ends the keyword and the second is the compression method, so the compressed
    // text starts at byte 23.
    constexpr auto keyword = "Raw profile type iptc\0\0"sv;
    ASSERT_EQ(Bytes(chunk.data.begin(), chunk.data.begin() + keyword.size()), bytes_of(keyword));
    const auto text = inflate_bounded(std::span<const std::uint8_t>(chunk.data).subspan(keyword.size()), 1000);
    ASSERT_TRUE(std::holds_alternative<Bytes>(text));
    // The form is a line with the name, the byte count right-aligned in eight columns, then the
    // hex digits. The 21 bytes of records make 42 digits, and they are written bare, with no
    // Photoshop resource around them.
    EXPECT_EQ(std::get<Bytes>(text),
              bytes_of("\niptc\n      21\n1c02190004486175731c025000074dc3bc6c6c6572\n"));
}

TEST(PngProfileChunks, RefuseXmpContinuedInExtensionSegments) {
    // The fourth field holds the parts of an XMP too long for one JPEG segment. For a PNG the
    // writer must report an error and not drop them silently.
    Profiles p{{}, {}, bytes_of(xmp_packet), {pattern(100, 1)}, {}};
    const auto png = png_profile_chunks(p);
    ASSERT_TRUE(std::holds_alternative<ConversionError>(png));
    EXPECT_EQ(std::get<ConversionError>(png), ConversionError::ExtendedXmpIntoPng);
    const auto jpeg = jpeg_profile_segments(p);
    ASSERT_TRUE(std::holds_alternative<std::vector<JpegProfileSegment>>(jpeg)) << "JPEG has a place for them";
    // One segment for the packet and one for its single extension part.
    EXPECT_EQ(std::get<std::vector<JpegProfileSegment>>(jpeg).size(), 2U);
}

TEST(JpegProfileSegments, RefuseWhatDoesNotFit) {
    using E = ConversionError;
    struct Row {
        const char* name;
        Profiles profiles;
        // Empty means the profiles must fit.
        std::optional<E> error;
    };
    // Saying 300 makes the packet 2 bytes longer ("72/1" twice becomes "300/1"); APP1 holds
    // 65504 bytes of it after the name.
    const std::string xmp_filler(65504 - 2 - xmp_packet.size(), ' ');
    // Rows come mostly in pairs on either side of a limit. A chunk's number and count are one byte
    // each, so 255 chunks are the most an ICC profile can have. For IPTC, 65506 bytes plus 26 give
    // 65532 and fit, while 65507 are padded to 65508 and give 65534, one over 65533.
    const Row rows[] = {
        {"ICC in 255 chunks", {{}, icc_profile(255 * 65519), {}, {}, {}}, std::nullopt},
        {"ICC in 256 chunks", {{}, icc_profile(255 * 65519 + 1), {}, {}, {}}, E::IccTooLargeForJpeg},
        {"XMP filling APP1", {{}, {}, bytes_of(xmp_packet + xmp_filler), {}, {}}, std::nullopt},
        {"XMP one byte over", {{}, {}, bytes_of(xmp_packet + xmp_filler + " "), {}, {}}, E::XmpTooLargeForJpeg},
        // 26 bytes of framing, and the records padded to an even length.
        {"IPTC filling APP13", {{}, {}, {}, {}, Bytes(65533 - 27, 0x1C)}, std::nullopt},
        {"IPTC one byte over, with its pad", {{}, {}, {}, {}, Bytes(65533 - 26, 0x1C)}, E::IptcTooLargeForJpeg},
        {"Exif over one APP1", {TiffBuilder().bytes(700, Bytes(65530, 0)).build(), {}, {}, {}, {}}, E::MetadataTooLarge},
        {"Exif without its IFD0", {bytes_of("MM\0*\0\0\xFF\xFF"sv), {}, {}, {}, {}}, E::ExifDamaged},
    };
    for (const Row& row : rows) {
        const auto made = jpeg_profile_segments(row.profiles);
        if (row.error) {
            ASSERT_TRUE(std::holds_alternative<ConversionError>(made)) << row.name;
            EXPECT_EQ(std::get<ConversionError>(made), *row.error) << row.name;
        } else {
            ASSERT_TRUE(std::holds_alternative<std::vector<JpegProfileSegment>>(made)) << row.name;
            // Success alone is not enough: a writer that miscounted its framing could return a
            // segment whose length no longer fits in 16 bits.
            for (const auto& s : std::get<std::vector<JpegProfileSegment>>(made))
                EXPECT_LE(s.payload.size(), 65533U) << row.name;
        }
    }
}

TEST(IccColourSpace, FromTheHeader) {
    // The space is read from the four characters at byte 16, where shorter names are filled up
    // with spaces.
    EXPECT_EQ(icc_colour_space(icc_profile(200, "GRAY")), IccColourSpace::Grey);
    EXPECT_EQ(icc_colour_space(icc_profile(200, "RGB ")), IccColourSpace::Rgb);
    EXPECT_EQ(icc_colour_space(icc_profile(200, "CMYK")), IccColourSpace::Cmyk);
    EXPECT_EQ(icc_colour_space(icc_profile(200, "Lab ")), IccColourSpace::Other);
    // An ICC header is 128 bytes long, so 127 bytes cannot hold one and there is no answer, which
    // differs from Other for a readable header with another space.
    EXPECT_EQ(icc_colour_space(Bytes(127, 0)), std::nullopt);
}

}  // namespace
}  // namespace korvane::test
