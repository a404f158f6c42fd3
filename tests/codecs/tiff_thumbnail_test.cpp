// A JPEG's Exif thumbnail on its way into a TIFF: the next directory of the main chain, a
// reduced copy whose JPEG stream is the source's byte for byte, which libtiff decodes and
// ExifTool extracts as the thumbnail, and which the TIFF's own lossless rewrite keeps. A
// thumbnail that a TIFF cannot hold refuses the TIFF, never dropped; JPEG and PNG, which
// keep the Exif whole, still take it.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/conversion/conversion.hpp"
#include "core/formats/image_header.hpp"
#include "core/formats/tiff_ifd.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/codecs/reference_codecs.hpp"
#include "tests/support/fixtures.hpp"
#ifndef _WIN32
#include "tests/support/peer_tools.hpp"
#endif

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr std::uint16_t jpeg_interchange_format = 513, jpeg_interchange_format_length = 514;

Bytes thumbnail_jpeg(Channels channels) { return libjpeg_file(pattern(40, 30, {channels, 8}, 3), 85, false, false); }

// How IFD1 of the Exif stores its thumbnail.
enum class Stored {
    Jpeg,         // JPEGInterchangeFormat and its length, as cameras write it
    PastTheEnd,   // the same, its offset a byte too far, so the stream is cut
    Strips,       // StripOffsets and StripByteCounts, as an uncompressed thumbnail is stored
    NoPicture,    // IFD1 with a resolution only
    NoIfd1,
};

// Exif data in `order`: IFD0 (orientation, camera make), IFD1 per `stored`, then
// `thumbnail` after both.
Bytes exif_with(const Bytes& thumbnail, Stored stored, ByteOrder order) {
    const auto size = static_cast<std::uint32_t>(thumbnail.size());
    const auto build = [&](std::uint32_t at) {
        TiffBuilder b(order);
        b.resolution({72, 1}, {72, 1}, 2).shorts(274, {6}).ascii(271, "Korvane Testkamera");
        if (stored == Stored::NoIfd1) return b.build();
        b.next_ifd().resolution({72, 1}, {72, 1}, 2);
        if (stored == Stored::Jpeg || stored == Stored::PastTheEnd) {
            b.shorts(259, {6}).longs(jpeg_interchange_format, {at}).longs(jpeg_interchange_format_length, {size});
        } else if (stored == Stored::Strips) {
            b.shorts(259, {1}).size(40, 30).longs(tiff_tag::StripOffsets, {at}).longs(tiff_tag::StripByteCounts, {size});
        }
        return b.build();
    };
    const auto at = static_cast<std::uint32_t>(build(0).size());
    Bytes exif = build(stored == Stored::PastTheEnd ? at + 1 : at);
    if (stored != Stored::NoPicture && stored != Stored::NoIfd1) append(exif, thumbnail);
    return exif;
}

Bytes jpeg_source(const Bytes& exif) {
    return with_exif(libjpeg_file(pattern(96, 64, {Channels::Rgb, 8}), 90, false, false), exif);
}

// The second directory of `tiff`'s main chain, or nullopt.
std::optional<Ifd> second_directory(const TiffData& tiff) {
    const auto first = tiff.ifd(tiff.first_ifd());
    const Ifd* ifd0 = std::get_if<Ifd>(&first);
    if (ifd0 == nullptr || ifd0->next == 0) return std::nullopt;
    const auto second = tiff.ifd(ifd0->next);
    if (const Ifd* ifd1 = std::get_if<Ifd>(&second)) return *ifd1;
    return std::nullopt;
}

// The thumbnail's stream as the written TIFF's second directory points at it, and that
// directory's NewSubfileType; nullopt where there is no such directory.
struct TiffThumbnail {
    Bytes jpeg;
    std::optional<std::uint32_t> subfile_type, width, height;
};
std::optional<TiffThumbnail> thumbnail_of(const Bytes& file) {
    const auto tiff = TiffData::open(file, TiffVersions::ClassicOrBig);
    if (!tiff) return std::nullopt;
    const auto ifd1 = second_directory(*tiff);
    if (!ifd1) return std::nullopt;
    TiffThumbnail t;
    const auto value = [&](std::uint16_t tag) -> std::optional<std::uint32_t> {
        const IfdEntry* e = ifd1->find(tag);
        return e ? tiff->unsigned_value(*e) : std::nullopt;
    };
    t.subfile_type = value(tiff_tag::NewSubfileType);
    t.width = value(tiff_tag::ImageWidth);
    t.height = value(tiff_tag::ImageLength);
    const auto at = value(jpeg_interchange_format), size = value(jpeg_interchange_format_length);
    if (at && size && value(tiff_tag::StripOffsets) == at && value(tiff_tag::StripByteCounts) == size) {
        if (const auto bytes = slice(file, *at, *size)) t.jpeg.assign(bytes->begin(), bytes->end());
    }
    return t;
}

// libtiff's decoding of the written file's second directory: its size, or nullopt where
// libtiff cannot read or decode it.
std::optional<std::pair<std::uint32_t, std::uint32_t>> libtiff_decodes_thumbnail(const fs::path& file) {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    TIFF* t = TIFFOpen(file.string().c_str(), "r");
    if (t == nullptr) return std::nullopt;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    std::uint32_t w = 0, h = 0;
    if (TIFFNumberOfDirectories(t) == 2 && TIFFSetDirectory(t, 1) && TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) &&
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h)) {
        std::vector<std::uint32_t> rgba(std::size_t{w} * h);
        if (TIFFReadRGBAImage(t, w, h, rgba.data(), 0)) size = {w, h};
    }
    TIFFClose(t);
    return size;
}

struct CarriedRow {
    const char* name;
    Channels channels;
    ByteOrder order;
};

void PrintTo(const CarriedRow& row, std::ostream* os) { *os << row.name; }

class ThumbnailIntoTiff : public testing::TestWithParam<CarriedRow> {};

TEST_P(ThumbnailIntoTiff, IsTheNextDirectoryByteForByteAndStaysThroughTheLosslessRewrite) {
    const Bytes thumbnail = thumbnail_jpeg(GetParam().channels);
    const Bytes source = jpeg_source(exif_with(thumbnail, Stored::Jpeg, GetParam().order));
    TempDir dir;
    const fs::path to = dir.path() / "neu.tif";
    const auto failure = convert_to_300dpi(source, to);
    ASSERT_FALSE(failure.has_value()) << conversion_failure_text(*failure);
    const Bytes written = read_file(to);

    const auto carried = thumbnail_of(written);
    ASSERT_TRUE(carried.has_value()) << "no second directory";
    EXPECT_EQ(carried->jpeg, thumbnail) << "the thumbnail's stream, byte for byte";
    EXPECT_EQ(carried->subfile_type, 1U) << "a reduced copy, no page of its own";
    EXPECT_EQ(carried->width, 40U);
    EXPECT_EQ(carried->height, 30U);
    const auto header = read_image_header(written);
    ASSERT_TRUE(std::holds_alternative<ImageInfo>(header));
    EXPECT_EQ(std::get<ImageInfo>(header).width, 96U) << "the picture is IFD0's";
    EXPECT_EQ(libtiff_decodes_thumbnail(to), (std::pair<std::uint32_t, std::uint32_t>{40, 30}));

    // Written again as a TIFF, losslessly, the thumbnail stays where it is.
    const fs::path again = dir.path() / "wieder.tif";
    const auto second = convert_to_300dpi(written, again);
    ASSERT_FALSE(second.has_value()) << conversion_failure_text(*second);
    const auto kept = thumbnail_of(read_file(again));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->jpeg, thumbnail);

#ifndef _WIN32
    if (!have_tool("exiftool") || !have_tool("tiffinfo")) GTEST_SKIP() << "exiftool or tiffinfo is not installed";
    EXPECT_EQ(exiftool_binary(to, "ThumbnailImage"), std::string(thumbnail.begin(), thumbnail.end()));
    const auto info = run_command("tiffinfo '" + to.string() + "' 2>&1");
    ASSERT_TRUE(info.has_value()) << "tiffinfo failed";
    EXPECT_EQ(info->find("Error"), std::string::npos) << *info;
    EXPECT_EQ(info->find("Warning"), std::string::npos) << "the thumbnail's sampling is said: " << *info;
    EXPECT_NE(info->find("Subfile Type: reduced-resolution image"), std::string::npos) << *info;
#endif
}

INSTANTIATE_TEST_SUITE_P(Thumbnails, ThumbnailIntoTiff,
                         testing::Values(CarriedRow{"Colour", Channels::Rgb, ByteOrder::Little},
                                         CarriedRow{"ColourBigEndian", Channels::Rgb, ByteOrder::Big},
                                         CarriedRow{"Grey", Channels::Grey, ByteOrder::Little}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StoredRow {
    const char* name;
    Stored stored;
    bool into_tiff;         // converted into a TIFF; else refused there
    int tiff_directories;   // where it is converted
};

void PrintTo(const StoredRow& row, std::ostream* os) { *os << row.name; }

class ExifThumbnailStored : public testing::TestWithParam<StoredRow> {};

// What cannot be carried refuses the TIFF and leaves nothing; the JPEG and the PNG target
// keep the Exif whole, the thumbnail with it, whatever it holds.
TEST_P(ExifThumbnailStored, IsCarriedIntoTiffOrRefusesItNeverDropped) {
    const StoredRow& row = GetParam();
    const Bytes source = jpeg_source(exif_with(thumbnail_jpeg(Channels::Rgb), row.stored, ByteOrder::Little));
    TempDir dir;
    const fs::path tiff = dir.path() / "neu.tif";
    const auto failure = convert_to_300dpi(source, tiff);
    if (row.into_tiff) {
        ASSERT_FALSE(failure.has_value()) << conversion_failure_text(*failure);
        const Bytes written = read_file(tiff);
        EXPECT_EQ(thumbnail_of(written).has_value(), row.tiff_directories == 2);
    } else {
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->error, ConversionError::ThumbnailNotCarried);
        EXPECT_NE(conversion_failure_text(*failure).find("bitte als JPEG oder PNG speichern"), std::string::npos);
        EXPECT_FALSE(fs::exists(tiff));
        EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing left beside it";
    }
    for (const char* other : {"neu.jpg", "neu.png"}) {
        const auto elsewhere = convert_to_300dpi(source, dir.path() / other);
        EXPECT_FALSE(elsewhere.has_value()) << other << ": " << conversion_failure_text(*elsewhere);
    }
}

INSTANTIATE_TEST_SUITE_P(Exif, ExifThumbnailStored,
                         testing::Values(StoredRow{"AsJpegStream", Stored::Jpeg, true, 2},
                                         StoredRow{"CutOffByTheEnd", Stored::PastTheEnd, false, 0},
                                         StoredRow{"InStrips", Stored::Strips, false, 0},
                                         StoredRow{"Ifd1WithoutPicture", Stored::NoPicture, true, 1},
                                         StoredRow{"NoIfd1", Stored::NoIfd1, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane::test
