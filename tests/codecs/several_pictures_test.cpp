// Files that hold more than one picture: converted to another format, all but the first
// would be lost without a word, so they are refused before any decoder sees them; their
// previews and auxiliary images are no pictures of their own. Also the CMYK and Lab
// TIFFs, whose decoder would hand on other colours than they hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "core/conversion/conversion.hpp"
#include "core/formats/byte_order.hpp"
#include "core/formats/image_header.hpp"
#include "core/formats/jpeg_segments.hpp"
#include "core/formats/mpf_index.hpp"
#include "core/formats/tiff_ifd.hpp"
#include "core/conversion/read_back_check.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/codecs/reference_codecs.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane::test {
namespace {

constexpr std::uint32_t w = 29, h = 17;
using E = ConversionError;

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

// MP entry types (CIPA DC-007).
constexpr std::uint32_t primary = 0x030000, large_thumbnail_vga = 0x010001, large_thumbnail_hd = 0x010002,
                        panorama = 0x020001, disparity = 0x020002, multi_angle = 0x020003, undefined = 0x000000;

// The MP index of an APP2 "MPF" segment: version, number of images and, when `entries`,
// one MP entry per picture of `types`, with the sizes and offsets given.
Bytes mp_index(const std::vector<std::uint32_t>& types, const std::vector<std::uint32_t>& sizes,
               const std::vector<std::uint32_t>& offsets, bool entries) {
    TiffBuilder index(ByteOrder::Big);
    index.entry(0xB000, 7, 4, bytes_of("0100"));
    index.longs(0xB001, {static_cast<std::uint32_t>(types.size())});
    if (entries) {
        Bytes list;
        for (std::size_t i = 0; i < types.size(); ++i) {
            const std::uint32_t representative = i == 0 ? 0x20000000 : 0;
            append(list, be32(representative | types[i]));
            append(list, be32(sizes[i]));
            append(list, be32(offsets[i]));
            append(list, Bytes{0, 0, 0, 0});  // no dependent images
        }
        index.entry(0xB002, 7, static_cast<std::uint32_t>(list.size()), list);
    }
    return concat(bytes_of(std::string_view("MPF\0", 4)), index.build());
}

// Segments around the MP index in the first picture: `before` it and `after` it, each
// whole (marker, length and payload), as JpegBuilder makes them.
struct Around {
    Bytes before, after;
};

// A multi-picture file as cameras write it: the first JPEG (from libjpeg, so with a JFIF
// unless its APP0 is dropped) with the MP index after SOI, then the others one after
// another. `others_follow` false: the index as it was, the pictures after the first one's
// EOI taken away.
Bytes mpo(const Bytes& first, const std::vector<Bytes>& others, const std::vector<std::uint32_t>& types,
          bool entries = true, bool others_follow = true, const Around& around = {}) {
    const auto assemble = [&](const Bytes& index) {
        Bytes out = JpegBuilder().raw(around.before).segment(0xE2, index).raw(around.after).build();
        out.insert(out.end(), first.begin() + 2, first.end());
        return out;
    };
    std::vector<std::uint32_t> sizes(types.size()), offsets(types.size());
    const std::size_t head = assemble(mp_index(types, sizes, offsets, entries)).size();
    // SOI, the segments before, APP2 marker and length, "MPF\0"
    const auto index_start = static_cast<std::uint32_t>(2 + around.before.size() + 4 + 4);
    sizes[0] = static_cast<std::uint32_t>(head);
    std::size_t at = head;
    for (std::size_t i = 1; i < types.size(); ++i) {
        const Bytes& other = others[(i - 1) % others.size()];
        sizes[i] = static_cast<std::uint32_t>(other.size());
        offsets[i] = static_cast<std::uint32_t>(at - index_start);
        at += other.size();
    }
    Bytes out = assemble(mp_index(types, sizes, offsets, entries));
    if (others_follow) {
        for (std::size_t i = 1; i < types.size(); ++i) append(out, others[(i - 1) % others.size()]);
    }
    return out;
}

struct JpegRow {
    std::string name;
    std::function<Bytes()> make;
    bool several;  // refused into PNG
};

void PrintTo(const JpegRow& r, std::ostream* os) { *os << r.name; }

const Picture& left_view() {
    static const Picture p = pattern(w, h, {Channels::Rgb, 8}, 1);
    return p;
}
Bytes left_jpeg() { return libjpeg_file(left_view(), 95, true, false); }
Bytes right_jpeg() { return libjpeg_file(pattern(w, h, {Channels::Rgb, 8}, 2), 95, true, false); }
// `jpeg` without its JFIF APP0, as cameras write them (the retag then adds one in front).
Bytes without_jfif(Bytes jpeg) {
    if (jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) {
        const std::size_t length = std::size_t{jpeg[4]} << 8 | jpeg[5];
        jpeg.erase(jpeg.begin() + 2, jpeg.begin() + 4 + static_cast<std::ptrdiff_t>(length));
    }
    return jpeg;
}
Bytes small_jpeg() { return libjpeg_file(pattern(8, 8, {Channels::Grey, 8}, 3), 80, true, false); }

// An XMP APP1 that declares 72 DPI, as the retag rewrites it (longer: "300/1").
Bytes xmp_segment() {
    const std::string_view packet{"http://ns.adobe.com/xap/1.0/\0"
                                  "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf="
                                  "\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                                  "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
                                  "tiff:XResolution=\"72/1\" tiff:YResolution=\"72/1\" "
                                  "tiff:ResolutionUnit=\"2\"/></rdf:RDF></x:xmpmeta>",
                                  285};
    const Bytes segment = JpegBuilder().segment(0xE1, bytes_of(packet)).build();
    return Bytes(segment.begin() + 2, segment.end());
}

std::vector<JpegRow> jpeg_rows() {
    return {
        {"StereoPairOfTwoViews", [] { return mpo(left_jpeg(), {right_jpeg()}, {disparity, disparity}); }, true},
        {"StereoPairWithoutJfif",
         [] { return mpo(without_jfif(left_jpeg()), {right_jpeg()}, {disparity, disparity}); }, true},
        // The retag rewrites the Exif before the index and the XMP after it, at new sizes.
        {"StereoPairWithExifBeforeItsIndexAndXmpAfterIt",
         [] {
             const Bytes exif = JpegBuilder().exif(TiffBuilder().resolution({72, 1}, {72, 1}, 2).build()).build();
             return mpo(left_jpeg(), {right_jpeg(), small_jpeg()}, {disparity, disparity, large_thumbnail_vga}, true,
                        true, {Bytes(exif.begin() + 2, exif.end()), xmp_segment()});
         },
         true},
        // An index whose entry list claims to lie in the next picture: not read there, and
        // not patched there either when the XMP after it grows.
        {"IndexWhoseListLiesPastItsSegment",
         [] {
             const Bytes xmp = xmp_segment();
             const auto build = [&](std::uint32_t list_at) {
                 const Bytes index = TiffBuilder(ByteOrder::Big).longs(0xB001, {2}).entry_at(0xB002, 7, 32, list_at).build();
                 Bytes out = JpegBuilder().segment(0xE2, concat(bytes_of(std::string_view("MPF\0", 4)), index)).raw(xmp).build();
                 const Bytes first = left_jpeg();
                 out.insert(out.end(), first.begin() + 2, first.end());
                 return out;
             };
             constexpr std::uint32_t index_start = 2 + 4 + 4;
             Bytes file = build(static_cast<std::uint32_t>(build(0).size() - index_start));
             append(file, right_jpeg());
             return file;
         },
         true},
        {"PanoramaOfThree", [] { return mpo(left_jpeg(), {right_jpeg()}, {panorama, panorama, panorama}); }, true},
        {"PrimaryAndAMultiAngleView", [] { return mpo(left_jpeg(), {right_jpeg()}, {primary, multi_angle}); }, true},
        {"TwoPrimaryPictures", [] { return mpo(left_jpeg(), {right_jpeg()}, {primary, primary}); }, true},
        {"IndexThatCountsTwoButListsNone",
         [] { return mpo(left_jpeg(), {right_jpeg()}, {disparity, disparity}, false); }, true},
        // A camera's large previews and a phone's gain map are the first picture again.
        {"PrimaryWithItsLargeThumbnails",
         [] { return mpo(left_jpeg(), {small_jpeg()}, {primary, large_thumbnail_vga, large_thumbnail_hd}); }, false},
        {"PrimaryWithAGainMap", [] { return mpo(left_jpeg(), {small_jpeg()}, {primary, undefined}); }, false},
        {"IndexOfTwoWhosePicturesWereTakenAway",
         [] { return mpo(left_jpeg(), {right_jpeg()}, {disparity, disparity}, true, false); }, false},
        {"IndexOfOnePicture", [] { return mpo(left_jpeg(), {}, {primary}); }, false},
        {"ExifWithItsThumbnail",
         [] {
             const Bytes thumbnail = small_jpeg();
             Bytes exif = TiffBuilder()
                              .resolution({72, 1}, {72, 1}, 2)
                              .next_ifd()
                              .longs(513, {0})
                              .longs(514, {static_cast<std::uint32_t>(thumbnail.size())})
                              .build();
             const std::uint32_t at = static_cast<std::uint32_t>(exif.size());
             append(exif, thumbnail);
             Bytes file = with_exif(left_jpeg(), exif);
             // JPEGInterchangeFormat: where the thumbnail starts within the Exif's TIFF data.
             const std::string_view id{"Exif\0\0", 6};
             const auto tiff_at = static_cast<std::size_t>(
                 std::search(file.begin(), file.end(), id.begin(), id.end()) - file.begin() + 6);
             const auto tiff = std::span(file).subspan(tiff_at);
             const auto data = TiffData::open(tiff);
             const auto ifd0 = std::get<Ifd>(data->ifd(data->first_ifd()));
             const auto ifd1 = std::get<Ifd>(data->ifd(ifd0.next));
             set_u32(tiff, ifd1.find(513)->value_position, at, data->order());
             return file;
         },
         false},
    };
}

// The pictures a file's MPF index leads to: from its offset (from the index's TIFF data;
// 0 for the first, from the file's start) as many bytes as its size says. Empty where
// the file has no index; a picture that lies past the end is given as far as it goes.
std::vector<Bytes> pictures_by_index(const Bytes& file) {
    std::vector<Bytes> found;
    const auto walked = walk_jpeg(file);
    for (const JpegSegment& s : std::get<JpegLayout>(walked).header) {
        if (!s.is(file, 0xE2, mpf_id)) continue;
        const std::size_t index_at = s.payload + mpf_id.size();
        const auto index = read_mpf_index(s.payload_of(file).subspan(mpf_id.size()));
        if (!index) continue;
        for (const MpEntry& e : index->entries) {
            const std::size_t start = e.offset == 0 ? 0 : index_at + e.offset;
            const std::size_t end = std::min(file.size(), start + e.size);
            found.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(std::min(start, end)),
                               file.begin() + static_cast<std::ptrdiff_t>(end));
        }
    }
    return found;
}

class SeveralPicturesInJpeg : public testing::TestWithParam<JpegRow> {};

TEST_P(SeveralPicturesInJpeg, AreRefusedIntoPngAndKeptWholeIntoJpeg) {
    const JpegRow& row = GetParam();
    const Bytes source = row.make();
    ASSERT_TRUE(std::holds_alternative<ImageInfo>(read_image_header(source)));
    TempDir dir;

    const auto png = dir.path() / "neu.png";
    const auto failure = convert_to_300dpi(source, png);
    if (row.several) {
        ASSERT_TRUE(failure.has_value()) << "cut to its first picture";
        EXPECT_EQ(failure->error, E::SeveralPictures) << conversion_failure_text(*failure);
        EXPECT_FALSE(std::filesystem::exists(png));
    } else {
        ASSERT_FALSE(failure.has_value()) << conversion_failure_text(*failure);
        const auto decoded = libpng_read(read_file(png));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(decoded->samples == libjpeg_read(left_jpeg())->samples) << "not the first picture's pixels";
    }

    // Into JPEG nothing is decoded: every byte after the first picture stays.
    const auto jpeg = dir.path() / "neu.jpg";
    ASSERT_EQ(convert_to_300dpi(source, jpeg), std::nullopt);
    const Bytes out = read_file(jpeg);
    EXPECT_TRUE(declares_300dpi(out, w, h));
    const auto walked = walk_jpeg(source);
    const std::size_t after_eoi = source.size() - std::get<JpegLayout>(walked).end;
    ASSERT_GE(out.size(), after_eoi);
    EXPECT_TRUE(std::equal(source.end() - static_cast<std::ptrdiff_t>(after_eoi), source.end(),
                           out.end() - static_cast<std::ptrdiff_t>(after_eoi)))
        << "the pictures after the first one's EOI were not kept";
    // And an MPF reader still finds them where the index says, however the segments
    // around it changed size.
    const auto before = pictures_by_index(source);
    const auto after = pictures_by_index(out);
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        if (i == 0) {
            EXPECT_EQ(after[0].size(), std::get<JpegLayout>(walk_jpeg(out)).end) << "the first picture's size";
        } else {
            EXPECT_TRUE(after[i] == before[i]) << "the index no longer leads to this picture";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SeveralPicturesInJpeg, testing::ValuesIn(jpeg_rows()),
                         [](const testing::TestParamInfo<JpegRow>& info) { return info.param.name; });

// Sources the engine does not decode itself: they are refused before the decoder is
// asked, or handed to it.
struct OtherRow {
    std::string name;
    std::function<Bytes()> make;
    std::optional<E> refusal;  // into both targets; nullopt: the decoder is asked
    std::string only_into = {};  // the one target tried ("neu.jpg"), where the other refuses on its own
};

void PrintTo(const OtherRow& r, std::ostream* os) { *os << r.name; }

TiffBuilder& rgb_page(TiffBuilder& tiff) {
    return tiff.size(w, h).shorts(258, {8, 8, 8}).shorts(262, {2}).shorts(277, {3}).resolution({72, 1}, {72, 1}, 2);
}

Bytes tiff_with_second(std::optional<std::uint32_t> new_subfile_type, std::optional<std::uint16_t> subfile_type = {}) {
    TiffBuilder tiff;
    rgb_page(tiff).next_ifd();
    if (new_subfile_type) tiff.longs(254, {*new_subfile_type});
    if (subfile_type) tiff.shorts(255, {*subfile_type});
    rgb_page(tiff);
    return tiff.build();
}

Bytes tiff_of_colour_model(std::optional<std::uint16_t> photometric, std::uint16_t samples,
                           std::optional<std::uint16_t> ink_set = {}) {
    TiffBuilder tiff;
    tiff.size(w, h).shorts(277, {samples}).resolution({72, 1}, {72, 1}, 2);
    if (photometric) tiff.shorts(262, {*photometric});
    if (ink_set) tiff.shorts(332, {*ink_set});
    return tiff.build();
}

Bytes webp_of_frames(int frames) {
    WebpBuilder webp;
    webp.vp8x(w, h, false).chunk("ANIM", Bytes(6, 0));
    for (int i = 0; i < frames; ++i) webp.chunk("ANMF", Bytes(16, 0));
    return webp.build();
}

std::vector<OtherRow> other_rows() {
    return {
        {"TwoPageTiff", [] { return tiff_with_second(std::nullopt); }, E::SeveralPictures},
        {"TiffWhoseSecondPageSaysPage", [] { return tiff_with_second(2); }, E::SeveralPictures},
        {"TiffOfOldStylePages", [] { return tiff_with_second(std::nullopt, 3); }, E::SeveralPictures},
        {"TiffWithAReducedResolutionCopy", [] { return tiff_with_second(1); }, std::nullopt},
        {"TiffWithAnOldStyleReducedCopy", [] { return tiff_with_second(std::nullopt, 2); }, std::nullopt},
        {"TiffWithATransparencyMask", [] { return tiff_with_second(4); }, std::nullopt},
        {"TiffOfOnePage", [] { TiffBuilder t; return rgb_page(t).build(); }, std::nullopt},
        // CMYK goes to the decoder (into JPEG; PNG refuses it from the header); Lab and
        // inks other than CMYK would need their colours turned into others, which only
        // the lossless rewrite as TIFF avoids.
        {"CmykTiff", [] { return tiff_of_colour_model(5, 4); }, std::nullopt, "neu.jpg"},
        {"CmykTiffThatNamesItsInkSet", [] { return tiff_of_colour_model(5, 4, 1); }, std::nullopt, "neu.jpg"},
        {"TiffOfOtherInksThanCmyk", [] { return tiff_of_colour_model(5, 4, 2); }, E::TiffColoursNotReadable},
        {"CieLabTiff", [] { return tiff_of_colour_model(8, 3); }, E::TiffColoursNotReadable},
        {"IccLabTiff", [] { return tiff_of_colour_model(9, 3); }, E::TiffColoursNotReadable},
        {"ItuLabTiff", [] { return tiff_of_colour_model(10, 3); }, E::TiffColoursNotReadable},
        {"LogLuvTiff", [] { return tiff_of_colour_model(32845, 3); }, E::TiffColoursNotReadable},
        {"GreyTiffWhiteIsZero", [] { return tiff_of_colour_model(0, 1); }, std::nullopt},
        {"GreyTiff", [] { return tiff_of_colour_model(1, 1); }, std::nullopt},
        {"PaletteTiff", [] { return tiff_of_colour_model(3, 1); }, std::nullopt},
        {"YCbCrTiff", [] { return tiff_of_colour_model(6, 3); }, std::nullopt},
        {"TiffThatNamesNoColourModel", [] { return tiff_of_colour_model(std::nullopt, 3); }, std::nullopt},
        {"WebpOfTwoFrames", [] { return webp_of_frames(2); }, E::SeveralPictures},
        {"WebpAnimationOfOneFrame", [] { return webp_of_frames(1); }, std::nullopt},
    };
}

class SeveralPicturesInOtherFormats : public testing::TestWithParam<OtherRow> {};

TEST_P(SeveralPicturesInOtherFormats, AreRefusedBeforeTheDecoder) {
    const OtherRow& row = GetParam();
    const Bytes source = row.make();
    ASSERT_TRUE(std::holds_alternative<ImageInfo>(read_image_header(source)));
    for (const std::string name : {"neu.jpg", "neu.png"}) {
        if (!row.only_into.empty() && name != row.only_into) continue;
        SCOPED_TRACE(name);
        TempDir dir;
        bool asked = false;
        const PictureDecoder decoder = [&asked](std::span<const std::uint8_t>, const ImageInfo&, Format) {
            asked = true;
            return std::variant<DecodedPicture, ConversionFailure>(ConversionFailure{E::DecodeFailed, {}});
        };
        const auto failure = convert_to_300dpi(source, dir.path() / name, decoder);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->error, row.refusal.value_or(E::DecodeFailed)) << conversion_failure_text(*failure);
        EXPECT_EQ(asked, !row.refusal.has_value());
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SeveralPicturesInOtherFormats, testing::ValuesIn(other_rows()),
                         [](const testing::TestParamInfo<OtherRow>& info) { return info.param.name; });

TEST(SeveralPicturesTexts, SayWhyAndWhatToDo) {
    EXPECT_EQ(conversion_failure_text({E::SeveralPictures, {}}),
              "Die Datei enthält mehrere Bilder (eine Animation oder mehrere Seiten); Korvane wandelt nur Dateien "
              "mit einem einzigen Bild um.");
    EXPECT_EQ(conversion_failure_text({E::TiffColoursNotReadable, {}}),
              "Die Farben dieser TIFF-Datei (Lab oder ein anderes Farbmodell als Grau, RGB, Palette und CMYK) kann "
              "Korvane nur als TIFF unverfälscht speichern: bitte als TIFF speichern.");
}

}  // namespace
}  // namespace korvane::test
