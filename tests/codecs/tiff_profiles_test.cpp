// What a JPEG or PNG carries besides its pixels and the profiles every target takes, on
// its way into a TIFF: Photoshop's resources whole in tag 34377 (their resolution block
// saying 300), the comments in ImageDescription as ImageMagick reads a TIFF's comment. A
// comment that has no place there refuses the TIFF, never dropped or cut; JPEG still
// takes it, and PNG where its text can hold it.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/conversion/conversion.hpp"
#include "core/formats/photoshop_resources.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/codecs/reference_codecs.hpp"
#include "tests/support/fixtures.hpp"
#ifndef _WIN32
#include "tests/support/peer_tools.hpp"
#endif

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// Photoshop's resources as a camera-less workflow leaves them: the resolution at 72, the
// copyright flag, a URL, and the IPTC.
Bytes photoshop_list() {
    return concat(concat(concat(photoshop_resource(0x03ED, photoshop_resolution_info(72 << 16, 72 << 16)),
                                photoshop_resource(0x040A, Bytes{1})),
                         photoshop_resource(0x040B, bytes_of("https://korvane.example/bild"sv))),
                  photoshop_resource(0x0404, Bytes{0x1C, 2, 120, 0, 5, 'T', 'i', 't', 'e', 'l'}));
}

// A JPEG with real scans and `segments` (marker, payload) after its JFIF.
Bytes jpeg_with(const std::vector<std::pair<std::uint8_t, Bytes>>& segments) {
    return with_jpeg_segments(libjpeg_file(pattern(48, 32, {Channels::Rgb, 8}), 90, false, false), segments);
}

Bytes exif_describing(std::string_view description) {
    return concat(bytes_of("Exif\0\0"sv), TiffBuilder().resolution({72, 1}, {72, 1}, 2).ascii(270, description).build());
}

// A string field of IFD0 and the Photoshop tag as libtiff reads them from `file`.
struct TiffText {
    std::optional<std::string> description;
    std::optional<Bytes> photoshop;
};
TiffText libtiff_texts(const fs::path& file) {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    TiffText out;
    TIFF* t = TIFFOpen(file.string().c_str(), "r");
    if (t == nullptr) return out;
    char* text = nullptr;
    if (TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &text) == 1) out.description = text;
    std::uint32_t length = 0;
    void* data = nullptr;
    if (TIFFGetField(t, TIFFTAG_PHOTOSHOP, &length, &data) == 1) {
        out.photoshop = Bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + length);
    }
    TIFFClose(t);
    return out;
}

// The same resources and comments as a JPEG stores them (APP13, COM with a C writer's
// NUL) and as ImageMagick writes them into a PNG (tEXt, iTXt, "Raw profile type 8bim").
struct SourceRow {
    const char* name;
    Bytes source;
};

void PrintTo(const SourceRow& row, std::ostream* os) { *os << row.name; }

std::vector<SourceRow> sources() {
    const Bytes resources = photoshop_list();
    return {
        {"Jpeg", jpeg_with({{0xED, concat(bytes_of("Photoshop 3.0\0"sv), resources)},
                            {0xFE, bytes_of("Erste Zeile"sv)},
                            {0xFE, bytes_of("zweite Zeile\0"sv)}})},
        {"Png", PngBuilder()
                    .ihdr(48, 32)
                    .phys(2835, 2835, 1)
                    .text(PngBuilder::Text::tEXt, "Comment", "Erste Zeile")
                    .raw_profile(PngBuilder::Text::zTXt, "8bim", resources)
                    .text(PngBuilder::Text::iTXt, "Comment", "zweite Zeile")
                    .image_data(8192, true)
                    .iend()
                    .build()},
    };
}

class IntoTiff : public testing::TestWithParam<SourceRow> {};

TEST_P(IntoTiff, PhotoshopsResourcesGoWholeTheirResolutionSaying300AndTheCommentIsTheDescription) {
    const Bytes resources = photoshop_list();
    TempDir dir;
    const fs::path to = dir.path() / "neu.tif";
    const auto failure = convert_to_300dpi(GetParam().source, to);
    ASSERT_FALSE(failure.has_value()) << conversion_failure_text(*failure);

    const TiffText texts = libtiff_texts(to);
    EXPECT_EQ(texts.description, "Erste Zeile\nzweite Zeile");
    ASSERT_TRUE(texts.photoshop.has_value());
    EXPECT_EQ(texts.photoshop->size(), resources.size()) << "every resource, none added";
    const auto resolution = find_photoshop_resource(*texts.photoshop, 0x03ED);
    ASSERT_TRUE(resolution.has_value());
    EXPECT_EQ(Bytes(resolution->begin(), resolution->begin() + 4), (Bytes{1, 44, 0, 0})) << "300 in 16.16";
    const auto bytes_of_resource = [](const Bytes& list, std::uint16_t id) -> std::optional<Bytes> {
        const auto found = find_photoshop_resource(list, id);
        if (!found) return std::nullopt;
        return Bytes(found->begin(), found->end());
    };
    for (const std::uint16_t id : {0x040A, 0x040B, 0x0404}) {
        EXPECT_EQ(bytes_of_resource(*texts.photoshop, id), bytes_of_resource(resources, id)) << id;
    }

#ifndef _WIN32
    if (!have_tool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    std::map<std::string, std::string> tags;
    for (const auto& v : exiftool_tags(to)) tags[v.group + ":" + v.tag] = v.value;
    EXPECT_EQ(tags["Photoshop:CopyrightFlag"], "1");
    EXPECT_EQ(tags["Photoshop:URL"], "https://korvane.example/bild");
    EXPECT_EQ(tags["Photoshop:XResolution"], "300");
    EXPECT_EQ(tags["IPTC:Caption-Abstract"], "Titel");
#endif
}

INSTANTIATE_TEST_SUITE_P(Sources, IntoTiff, testing::ValuesIn(sources()),
                         [](const auto& info) { return std::string(info.param.name); });

struct CommentRow {
    const char* name;
    std::vector<std::pair<std::uint8_t, Bytes>> segments;
    std::optional<ConversionError> refusal;  // of the TIFF
    std::optional<std::string> description;  // where converted
    // The targets that keep the comment whole: a PNG text ends at a NUL as a TIFF's does.
    std::vector<const char*> keepers = {"neu.jpg", "neu.png"};
};

void PrintTo(const CommentRow& row, std::ostream* os) { *os << row.name; }

class CommentIntoTiff : public testing::TestWithParam<CommentRow> {};

TEST_P(CommentIntoTiff, IsTheDescriptionOrRefusesTheTiffNeverDropped) {
    const CommentRow& row = GetParam();
    const Bytes source = jpeg_with(row.segments);
    TempDir dir;
    const fs::path tiff = dir.path() / "neu.tif";
    const auto failure = convert_to_300dpi(source, tiff);
    if (!row.refusal) {
        ASSERT_FALSE(failure.has_value()) << conversion_failure_text(*failure);
        EXPECT_EQ(libtiff_texts(tiff).description, row.description);
    } else {
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->error, *row.refusal);
        EXPECT_NE(conversion_failure_text(*failure).find("bitte als JPEG"), std::string::npos);
        EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing written, nothing left beside it";
    }
    for (const char* other : row.keepers) {
        const auto elsewhere = convert_to_300dpi(source, dir.path() / other);
        EXPECT_FALSE(elsewhere.has_value()) << other << ": " << conversion_failure_text(*elsewhere);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Comments, CommentIntoTiff,
    testing::Values(
        CommentRow{"None", {}, std::nullopt, std::nullopt},
        CommentRow{"OnlyNuls", {{0xFE, Bytes{0, 0}}}, std::nullopt, std::nullopt},
        CommentRow{"ExifDescriptionAlone", {{0xE1, exif_describing("Kamera")}}, std::nullopt, "Kamera"},
        CommentRow{"SameAsTheExifDescription", {{0xE1, exif_describing("Hafen")}, {0xFE, bytes_of("Hafen"sv)}},
                   std::nullopt, "Hafen"},
        CommentRow{"BesideAnotherExifDescription",
                   {{0xE1, exif_describing("OLYMPUS DIGITAL CAMERA")}, {0xFE, bytes_of("Hafen bei Nacht"sv)}},
                   ConversionError::CommentIntoTiff, std::nullopt},
        CommentRow{"WithANulWithin", {{0xFE, bytes_of("vor\0nach"sv)}}, ConversionError::CommentWithNulIntoTiff,
                   std::nullopt, {"neu.jpg"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane::test
