// Real files nobody here wrote: every one analysed and converted both ways without a
// crash, each corrupt PngSuite file refused with a reason, each valid PNG retagged with
// its pixels bit-identical.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include <cstring>
#include <map>

#include "core/conversion/conversion.hpp"
#include "core/measure/analysis.hpp"
#include "core/measure/source_analysis.hpp"
#include "core/formats/image_header.hpp"
#include "core/conversion/read_back_check.hpp"
#include "core/retag/jpeg_retag.hpp"
#include "core/retag/png_retag.hpp"
#include "core/texts/catalogue.hpp"
#include "fuzz/image_data.hpp"
#include "tests/corpus/real_files.hpp"
#include "tests/hostile/file_bytes.hpp"
#include "tests/hostile/folder_listing.hpp"
#include "tests/support/temp_dir.hpp"

namespace korvane::test {
namespace {

std::vector<std::filesystem::path> pngsuite() { return files_under(pngsuite_folder); }

QImage decode(const Bytes& bytes) {
    return QImage::fromData(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

// The pixels as decoded, row by row without the padding at the end of each line.
bool same_pixels(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull() || a.size() != b.size() || a.format() != b.format() || a.colorTable() != b.colorTable())
        return false;
    if (a.depth() < 8) {  // the bits past the last pixel of a row are not the picture's
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixelIndex(x, y) != b.pixelIndex(x, y)) return false;
        return true;
    }
    const auto row_bytes = static_cast<std::size_t>(a.width()) * static_cast<std::size_t>(a.depth() / 8);
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), row_bytes) != 0) return false;
    return true;
}

// Qt 6.4 leaves some pixels of a 16-bit RGB PNG with a tRNS colour uninitialised: two
// decodes of the very same bytes differ, so decoded pixels prove nothing for these two.
// Their chunks are compared byte for byte like every other file's.
bool qt_decodes_unstably(const std::filesystem::path& file) {
    const auto name = file.filename().string();
    return name == "tbbn2c16.png" || name == "tbgn2c16.png";
}

void require_files(const std::vector<std::filesystem::path>& files, const char* package) {
    if (files.empty()) GTEST_SKIP() << "Debian's " << package << " is not installed (scripts/deps installs it)";
}

// Written and declaring 300 x 300 at the source's size, or refused with nothing left.
void expect_written_or_refused(const Bytes& source, const std::string& extension) {
    TempDir dir;
    const auto target = dir.path() / ("out" + extension);
    const auto failure = convert_to_300dpi(source, target);
    if (failure) {
        EXPECT_TRUE(folder_listing(dir.path()).empty()) << extension << ": refused but left files";
        return;
    }
    const auto header = read_image_header(source);
    ASSERT_TRUE(std::holds_alternative<ImageInfo>(header)) << extension << ": converted a file whose header is refused";
    const auto& info = std::get<ImageInfo>(header);
    EXPECT_TRUE(declares_300dpi(read_bytes(target), info.width, info.height)) << extension;
}

// PngSuite and AFL's sample images, which the packages named must have installed.
std::vector<std::filesystem::path> pngsuite_and_afl_samples() {
    auto files = pngsuite();
    const auto afl = files_under(afl_images_folder);
    require_files(files, "libsixel-examples");
    require_files(afl, "afl++-doc");
    files.insert(files.end(), afl.begin(), afl.end());
    return files;
}

TEST(RealFiles, EveryOneIsAnalysedAndConvertedWithoutACrash) {
    const auto files = pngsuite_and_afl_samples();
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        const Bytes bytes = read_bytes(file);
        (void)analyse_bytes(bytes);
        (void)retag_jpeg_to_300dpi(bytes);
        (void)retag_png_to_300dpi(bytes);
        expect_written_or_refused(bytes, ".jpg");
        expect_written_or_refused(bytes, ".png");
    }
}

// Read in pieces small enough that each of these small files is read as a large one is:
// headers from the first bytes, a PNG's chunks after the image data from the last.
TEST(RealFiles, EachIsAnalysedInPiecesAsWhole) {
    const auto files = pngsuite_and_afl_samples();
    for (const auto& file : files) {
        const Bytes bytes = read_bytes(file);
        const auto whole = analyse_bytes(bytes);
        for (const PieceSizes sizes : {PieceSizes{0, 16, 16}, PieceSizes{0, 100, 40}, PieceSizes{}}) {
            SpanSource source(bytes);
            EXPECT_EQ(analyse_source(source, sizes), whole) << file << ", pieces of " << sizes.head << " and " << sizes.tail;
        }
    }
}

// What PngSuite's corrupt files are, and what the analysis must answer: a damaged
// signature is no PNG at all; a broken IHDR or missing image data are damage. Analysis
// reads only up to the first IDAT, so a damaged IDAT is left to the conversion, which
// refuses every one of them.
const std::map<std::string, Failure> corrupt_pngsuite_files{
    {"xc1n0g08.png", Failure::Damaged},     // colour type 1
    {"xc9n2c08.png", Failure::Damaged},     // colour type 9
    {"xcrn0g04.png", Failure::NotAnImage},  // added CR bytes: the signature is broken
    {"xcsn0g01.png", Failure::NoResolution},  // IDAT's CRC is wrong: analysis stops before it
    {"xd0n2c08.png", Failure::Damaged},     // bit depth 0
    {"xd3n2c08.png", Failure::Damaged},     // bit depth 3
    {"xd9n2c08.png", Failure::Damaged},     // bit depth 99
    {"xdtn0g01.png", Failure::Damaged},     // no IDAT at all
    {"xhdn0g08.png", Failure::Damaged},     // IHDR's CRC is wrong
    {"xlfn0g04.png", Failure::NotAnImage},  // added LF bytes: the signature is broken
    {"xs1n0g01.png", Failure::NotAnImage},  // signature byte 1 is wrong
    {"xs2n0g01.png", Failure::NotAnImage},  // signature byte 2 is wrong
    {"xs4n0g01.png", Failure::NotAnImage},  // signature byte 4 is wrong
    {"xs7n0g01.png", Failure::NotAnImage},  // signature byte 7 is wrong
};

TEST(RealFiles, EachCorruptPngSuiteFileIsRefusedWithItsReason) {
    const auto files = pngsuite();
    require_files(files, "libsixel-examples");
    std::size_t corrupt = 0;
    for (const auto& file : files) {
        if (!is_corrupt_pngsuite_file(file)) continue;
        ++corrupt;
        SCOPED_TRACE(file.filename().string());
        const auto expected = corrupt_pngsuite_files.find(file.filename().string());
        ASSERT_NE(expected, corrupt_pngsuite_files.end()) << "a corrupt file this table does not know";
        const Bytes bytes = read_bytes(file);
        const auto analysis = analyse_bytes(bytes);
        ASSERT_TRUE(std::holds_alternative<Failure>(analysis)) << "analysed as if whole";
        EXPECT_EQ(int(std::get<Failure>(analysis)), int(expected->second));
        for (const std::string extension : {".jpg", ".png"}) {
            TempDir dir;
            EXPECT_TRUE(convert_to_300dpi(bytes, dir.path() / ("out" + extension)).has_value()) << "converted to " << extension;
            EXPECT_TRUE(folder_listing(dir.path()).empty()) << extension;
        }
    }
    EXPECT_EQ(corrupt, corrupt_pngsuite_files.size()) << "the package's corrupt files changed";
}

TEST(RealFiles, EachValidPngSuiteFileIsRetaggedWithItsPixelsBitIdentical) {
    const auto files = pngsuite();
    require_files(files, "libsixel-examples");
    for (const auto& file : files) {
        if (is_corrupt_pngsuite_file(file)) continue;
        SCOPED_TRACE(file.filename().string());
        const Bytes bytes = read_bytes(file);
        const auto retagged = retag_png_to_300dpi(bytes);
        ASSERT_TRUE(std::holds_alternative<Bytes>(retagged)) << "refused: " << int(std::get<StructureError>(retagged));
        const auto header = read_image_header(bytes);
        ASSERT_TRUE(std::holds_alternative<ImageInfo>(header));
        const auto& info = std::get<ImageInfo>(header);
        EXPECT_TRUE(declares_300dpi(std::get<Bytes>(retagged), info.width, info.height));
        EXPECT_EQ(fuzz::image_data(bytes), fuzz::image_data(std::get<Bytes>(retagged))) << "a chunk changed";
        if (!qt_decodes_unstably(file)) {
            EXPECT_TRUE(same_pixels(decode(bytes), decode(std::get<Bytes>(retagged))));
        }

        // The same through the conversion, which takes the lossless path for PNG to PNG.
        TempDir dir;
        const auto target = dir.path() / "out.png";
        const auto failure = convert_to_300dpi(bytes, target);
        ASSERT_FALSE(failure.has_value()) << conversion_failure_text(*failure);
        EXPECT_EQ(read_bytes(target), std::get<Bytes>(retagged)) << "the conversion wrote other bytes than the retag";
    }
}

// AFL's samples: each format Korvane reads is read as that format; the others are not
// images Korvane reads.
TEST(RealFiles, AflSamplesAreReadAsTheirFormat) {
    const auto files = files_under(afl_images_folder);
    require_files(files, "afl++-doc");
    const std::map<std::string, Format> readable{{".bmp", Format::Bmp},   {".gif", Format::Gif},
                                                 {".jpg", Format::Jpeg},  {".png", Format::Png},
                                                 {".tiff", Format::Tiff}, {".webp", Format::Webp}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const auto header = read_image_header(read_bytes(file));
        const auto format = readable.find(file.extension().string());
        if (format == readable.end()) {
            ASSERT_TRUE(std::holds_alternative<HeaderError>(header));
            EXPECT_EQ(std::get<HeaderError>(header), HeaderError::NotAnImage);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<ImageInfo>(header)) << "refused: " << int(std::get<HeaderError>(header));
        const auto& info = std::get<ImageInfo>(header);
        EXPECT_EQ(info.format, format->second);
        const QImage decoded = decode(read_bytes(file));
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(info.width, std::uint32_t(decoded.width()));
        EXPECT_EQ(info.height, std::uint32_t(decoded.height()));
    }
}

}  // namespace
}  // namespace korvane::test
