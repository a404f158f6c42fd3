// The check a new file must pass before it may replace anything: 300 x 300 DPI in every
// field, at the source's pixel size.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/conversion/conversion.hpp"
#include "core/conversion/makers.hpp"
#include "core/conversion/read_back_check.hpp"
#include "core/formats/image_header.hpp"
#include "core/io/file_reader.hpp"
#include "core/measure/source_analysis.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_access.hpp"
#include "tests/write/picture_rows.hpp"

namespace korvane::test {
namespace {

Bytes jpeg(std::uint16_t w, std::uint16_t h, std::uint16_t dpi) {
    return JpegBuilder().jfif(1, dpi, dpi).sof(w, h).decodable_scan().eoi().build();
}

// Each rejected file departs from the accepted one in a single respect, so a failure points at the
// rule that broke.
TEST(Acceptance, OnlyAFileDeclaring300AtTheSourcesSizePasses) {
    EXPECT_TRUE(declares_300dpi(jpeg(600, 400, 300), 600, 400));
    EXPECT_FALSE(declares_300dpi(jpeg(600, 400, 72), 600, 400));
    EXPECT_FALSE(declares_300dpi(jpeg(600, 400, 301), 600, 400)) << "exactly 300, not at least";
    EXPECT_FALSE(declares_300dpi(jpeg(601, 400, 300), 600, 400));
    EXPECT_FALSE(declares_300dpi(jpeg(600, 401, 300), 600, 400));
    // JFIF unit 0 gives only an aspect ratio, here 1:1, and so declares no density.
    EXPECT_FALSE(declares_300dpi(JpegBuilder().jfif(0, 1, 1).sof(600, 400).sos().eoi().build(), 600, 400))
        << "no resolution at all";
    EXPECT_FALSE(declares_300dpi(bytes_of("kein Bild"), 600, 400));
    // The JFIF header says 300 but the Exif block says 72 per inch, so a check that stopped at the
    // first field would accept this file.
    const Bytes mixed = JpegBuilder()
                            .jfif(1, 300, 300)
                            .exif(TiffBuilder(ByteOrder::Little).resolution({72, 1}, {72, 1}, 2).build())
                            .sof(600, 400)
                            .sos()
                            .eoi()
                            .build();
    EXPECT_FALSE(declares_300dpi(mixed, 600, 400)) << "every field counts";
}

// A file of pieces over 16 MiB is judged from its headers: a large chunk the header
// reader only steps over is judged as an empty one, and what declares a resolution
// after it still counts.
TEST(Acceptance, ALargeFileOfPiecesIsJudgedByWhatDeclaresAResolution) {
    const Bytes large(std::size_t{20} << 20, 0x5A);
    const auto judged = [&](std::uint32_t pixels_per_metre) {
        const Bytes file = PngBuilder().ihdr(6, 4).chunk("prVt", large).phys(pixels_per_metre, pixels_per_metre, 1)
                               .idat().iend().build();
        const std::span<const std::uint8_t> pieces[] = {std::span(file).first(100), std::span(file).subspan(100)};
        return declares_300dpi(pieces, 6, 4);
    };
    EXPECT_TRUE(judged(11811));
    EXPECT_FALSE(judged(2835)) << "the pHYs after the large chunk";
}

// ---- The check guards every conversion ---------------------------------------------------
// Whatever makes the new file (the retag, an encoder) may be wrong; the conversion writes
// only a file that reads as 300 x 300 DPI at the source's size. Here the makers are
// swapped for ones that hand over a file of the test's choosing.

Bytes made;  // what the swapped makers hand over

RetagPieces retag_hands_over_made(std::span<const std::uint8_t>) {
    RetaggedFile file(made);
    file.keep(made);
    return file;
}
RetagPieces file_retag_hands_over_made(const FilePieces&) {
    RetaggedFile file;
    file.made() = made;
    return file;
}

#ifdef KORVANE_CORE_CODECS
std::optional<ConversionFailure> hand_over_made(const ByteSink& sink) {
    if (!sink(made)) return ConversionFailure{ConversionError::CannotWrite, {}};
    return std::nullopt;
}
std::optional<ConversionFailure> jpeg_encoder_hands_over_made(RowSource&, std::span<const JpegProfileSegment>,
                                                             const ByteSink& sink, const BandProgress&,
                                                             const JpegStrips&) {
    return hand_over_made(sink);
}
std::optional<ConversionFailure> png_encoder_hands_over_made(RowSource&, std::span<const PngProfileChunk>,
                                                            const ByteSink& sink, const BandProgress&,
                                                            const PngBands&) {
    return hand_over_made(sink);
}

#endif

// The makers swapped for the object's life.
class SwappedMakers {
public:
    SwappedMakers() : saved_(conversion_makers::table()) {
        auto& makers = conversion_makers::table();
        makers.retag = retag_hands_over_made;
        makers.retag_file = file_retag_hands_over_made;
#ifdef KORVANE_CORE_CODECS
        makers.encode_jpeg = jpeg_encoder_hands_over_made;
        makers.encode_png = png_encoder_hands_over_made;
#endif
    }
    ~SwappedMakers() { conversion_makers::table() = saved_; }
    SwappedMakers(const SwappedMakers&) = delete;
    SwappedMakers& operator=(const SwappedMakers&) = delete;

private:
    conversion_makers::Table saved_;
};

Bytes png(std::uint32_t w, std::uint32_t h, std::uint32_t per_metre) {
    return PngBuilder().ihdr(w, h).phys(per_metre, per_metre, 1).image_data().iend().build();
}
constexpr std::uint32_t per_metre_72 = 2835, per_metre_300 = 11811;

// A TIFF of two 600 x 400 pages at `first` and `second` DPI.
Bytes tiff_pages(std::uint32_t first, std::uint32_t second) {
    return TiffBuilder().size(600, 400).resolution({first, 1}, {first, 1}, 2).next_ifd().size(600, 400)
        .resolution({second, 1}, {second, 1}, 2).build();
}

Bytes webp_exif(std::uint32_t dpi) {
    return WebpBuilder().vp8x(600, 400).vp8(600, 400).exif(TiffBuilder().resolution({dpi, 1}, {dpi, 1}, 2).build())
        .build();
}

// A 600 x 400 source at 72 DPI in the format `target` names.
Bytes source_for(std::string_view target) {
    if (target.ends_with(".jpg")) return jpeg(600, 400, 72);
    if (target.ends_with(".tif")) return tiff_pages(72, 72);
    if (target.ends_with(".webp")) return webp_exif(72);
    if (target.ends_with(".bmp")) return bmp_file(600, 400, per_metre_72, per_metre_72);
    return png(600, 400, per_metre_72);
}

struct MadeRow {
    const char* name;
    const char* target;  // its extension chooses the path: the source's own format is lossless
    bool reencoded;      // the source is a BMP, decoded by the caller's decoder and encoded
    Bytes made;
    // True when the target must end up holding `made`, false when it must keep its old bytes.
    bool written;
};

// GoogleTest finds this through the argument's namespace and prints the name where it would
// otherwise dump the row's raw bytes.
void PrintTo(const MadeRow& row, std::ostream* out) { *out << row.name; }

const MadeRow made_rows[] = {
    {"RetagLeaves72", "alt.jpg", false, jpeg(600, 400, 72), false},
    {"RetagMakesAnotherSize", "alt.png", false, png(601, 400, per_metre_300), false},
    {"RetagOf300AtTheSize", "alt.png", false, png(600, 400, per_metre_300), true},
    {"TiffRetagLeavesASecondPageAt72", "alt.tif", false, tiff_pages(300, 72), false},
    {"TiffRetagOf300OnEveryPage", "alt.tif", false, tiff_pages(300, 300), true},
    {"WebpRetagWithoutExif", "alt.webp", false, WebpBuilder().vp8x(600, 400, false).vp8(600, 400).build(), false},
    {"WebpRetagOf300", "alt.webp", false, webp_exif(300), true},
    {"BmpRetagLeaves72", "alt.bmp", false, bmp_file(600, 400, per_metre_72, per_metre_72), false},
    {"BmpRetagOf300", "alt.bmp", false, bmp_file(600, 400, per_metre_300, per_metre_300), true},
#ifdef KORVANE_CORE_CODECS
    {"EncoderLeaves72", "alt.png", true, png(600, 400, per_metre_72), false},
    {"EncoderWritesNoResolution", "alt.jpg", true, JpegBuilder().jfif(0, 1, 1).sof(600, 400).sos().eoi().build(),
     false},
    {"EncoderMakesAnotherSize", "alt.jpg", true, jpeg(600, 399, 300), false},
    {"EncoderOf300AtTheSize", "alt.jpg", true, jpeg(600, 400, 300), true},
#endif
};

class WrittenFileCheck : public ::testing::TestWithParam<MadeRow> {};

TEST_P(WrittenFileCheck, OnlyAFileDeclaring300AtTheSourcesSizeReplacesTheTarget) {
    const MadeRow& row = GetParam();
    TempDir dir;
    const Bytes old = bytes_of("the old picture, which must survive");
    const auto target = dir.write(row.target, old);
    Bytes source;
    if (row.reencoded) {
        source = bmp_file(600, 400, per_metre_72, per_metre_72);
    } else {
        source = source_for(row.target);
    }
#ifdef KORVANE_CORE_CODECS
    const PictureDecoder decode = grey_decoder;
#else
    const PictureDecoder decode;
#endif

    made = row.made;
    std::optional<ConversionFailure> failure;
    {
        const SwappedMakers swapped;
        failure = convert_to_300dpi(source, target, decode);
    }
    if (row.written) {
        EXPECT_EQ(failure, std::nullopt) << conversion_failure_text(*failure);
        EXPECT_EQ(read_file(target), row.made);
    } else {
        ASSERT_TRUE(failure.has_value()) << "a file that does not declare 300 x 300 DPI replaced the target";
        EXPECT_EQ(conversion_failure_text(*failure),
                  "Die neue Datei hätte nicht 300 × 300 DPI deklariert und wurde nicht geschrieben.");
        EXPECT_EQ(read_file(target), old);
    }
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{row.target}) << "a temporary file was left";
}

// Row names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Makers, WrittenFileCheck, ::testing::ValuesIn(made_rows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- What the check read is what the written file's block shows --------------------------
// The window shows the written file from the analysis its acceptance check made, not from
// reading it again: that analysis must be the one a reading of the file on disk gives, on
// every path the conversion takes (a large file is judged from its headers alone).

struct WrittenAnalysisRow {
    const char* name;
    const char* target;
    Bytes source;
};

void PrintTo(const WrittenAnalysisRow& row, std::ostream* out) { *out << row.name; }

Bytes large_png() {
    return PngBuilder().ihdr(600, 400).chunk("prVt", Bytes(std::size_t{20} << 20, 0x5A)).phys(per_metre_72, per_metre_72, 1)
        .image_data(8192, true).iend().build();
}

const WrittenAnalysisRow written_analysis_rows[] = {
    {"JpegToJpeg", "neu.jpg", jpeg(600, 400, 72)},
    {"PngToPng", "neu.png", png(600, 400, per_metre_72)},
    {"LargePngToPng", "neu.png", large_png()},
    {"TiffToTiff", "neu.tif", tiff_pages(72, 150)},
    {"WebpToWebp", "neu.webp", webp_exif(72)},
    {"BmpToBmp", "neu.bmp", bmp_file(1, 1, per_metre_72, per_metre_72)},  // its data whole
#ifdef KORVANE_CORE_CODECS
    {"BmpToJpeg", "neu.jpg", bmp_file(600, 400, per_metre_72, per_metre_72)},
    {"BmpToPng", "neu.png", bmp_file(600, 400, per_metre_72, per_metre_72)},
    {"BmpToTiff", "neu.tif", bmp_file(600, 400, per_metre_72, per_metre_72)},
#endif
};

class WrittenAnalysis : public ::testing::TestWithParam<WrittenAnalysisRow> {};

TEST_P(WrittenAnalysis, IsWhatTheWrittenFileReadFromDiskGives) {
    const WrittenAnalysisRow& row = GetParam();
    TempDir dir;
    const auto target = dir.path() / row.target;
    const auto header = read_image_header(row.source);
    ASSERT_TRUE(std::holds_alternative<ImageInfo>(header));
#ifdef KORVANE_CORE_CODECS
    const PictureDecoder decode = grey_decoder;
#else
    const PictureDecoder decode;
#endif
    const auto result = convert_to_300dpi(AnalysedBytes{row.source, std::get<ImageInfo>(header)}, target, decode);
    if (const auto* failure = std::get_if<ConversionFailure>(&result)) FAIL() << conversion_failure_text(*failure);
    const Analysis& written = std::get<Analysis>(result);
    EXPECT_FALSE(written.falls_short);

    auto file = FileSource::open(target);
    ASSERT_TRUE(std::holds_alternative<FileSource>(file));
    const auto from_disk = analyse_source(std::get<FileSource>(file));
    ASSERT_TRUE(std::holds_alternative<Analysis>(from_disk));
    EXPECT_EQ(written, std::get<Analysis>(from_disk));
}

INSTANTIATE_TEST_SUITE_P(Paths, WrittenAnalysis, ::testing::ValuesIn(written_analysis_rows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane::test
