// A lossless conversion from a file on disk: it holds the headers and copies the rest
// from the file, and writes exactly what the conversion of the bytes held in memory
// writes, faults and refusals included.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/conversion/conversion.hpp"
#include "core/texts/catalogue.hpp"
#include "core/io/file_reader.hpp"
#include "core/retag/retag.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_access.hpp"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

// Bytes that differ from place to place, none of them 0xFF (so no JPEG marker).
Bytes patterned(std::size_t size, unsigned seed) {
    Bytes out(size);
    std::mt19937 random(seed);
    for (auto& b : out) b = static_cast<std::uint8_t>(random() % 0xFF);
    return out;
}

Bytes tiff_at(std::uint32_t dpi) { return TiffBuilder(ByteOrder::Little).resolution({dpi, 1}, {dpi, 1}, 2).build(); }

Bytes jpeg_with_scan(JpegBuilder builder, std::size_t size, const Bytes& after = {}) {
    return builder.sof(4000, 3000).sos().raw(patterned(size, 7)).eoi().raw(after).build();
}

Bytes png_with_idats(PngBuilder builder, std::size_t count, std::size_t each,
                     const std::function<void(PngBuilder&)>& after = {}) {
    for (std::size_t i = 0; i < count; ++i) builder.chunk("IDAT", patterned(each, static_cast<unsigned>(i)));
    if (after) after(builder);
    return builder.iend().build();
}

// What a conversion left: the target's bytes, or the sentence the user reads.
std::string outcome(const std::optional<ConversionFailure>& failure, const fs::path& target) {
    if (failure) return "refused: " + conversion_failure_text(*failure);
    const Bytes written = read_file(target);
    return "written: " + std::string(written.begin(), written.end());
}

std::optional<ConversionFailure> convert_file(const fs::path& source, const fs::path& target) {
    auto opened = FileSource::open(source);
    if (auto* failure = std::get_if<ReadFailure>(&opened)) return ConversionFailure{ConversionError::SourceUnreadable, failure->os_reason};
    auto converted = convert_to_300dpi(std::get<FileSource>(opened), target);
    if (auto* failure = std::get_if<ConversionFailure>(&converted)) return std::move(*failure);
    return std::nullopt;
}

struct Case {
    const char* name;
    Bytes bytes;
    const char* extension;
};

std::vector<Case> cases() {
    const Bytes mpf_segment = [] {
        Bytes payload = bytes_of("MPF");
        payload.push_back(0);
        const Bytes index = tiff_at(72);
        payload.insert(payload.end(), index.begin(), index.end());
        return payload;
    }();
    std::vector<Case> out = {
        {"JPEG with JFIF at 72 and 5 MiB of scan data", jpeg_with_scan(JpegBuilder().jfif(1, 72, 72), 5 << 20), ".jpg"},
        {"JPEG with Exif, no JFIF", jpeg_with_scan(JpegBuilder().exif(tiff_at(96)), 300000), ".jpg"},
        {"JPEG with a small trailer", jpeg_with_scan(JpegBuilder().jfif(1, 72, 72), 1000, bytes_of("trailer")), ".jpg"},
        {"JPEG with a large trailer", jpeg_with_scan(JpegBuilder().jfif(1, 72, 72), 1000, patterned(200000, 3)), ".jpg"},
        {"JPEG with an MPF index", jpeg_with_scan(JpegBuilder().jfif(1, 72, 72).segment(0xE2, mpf_segment), 100000,
                                                   patterned(100000, 4)), ".jpg"},
        {"JPEG with a header longer than the first head",
         jpeg_with_scan(JpegBuilder().jfif(1, 72, 72).segment(0xFE, patterned(60000, 1)).segment(0xFE, patterned(60000, 2))
                            .exif(tiff_at(72)),
                        100000),
         ".jpg"},
        {"JPEG cut off in its scan data", [] {
             Bytes b = jpeg_with_scan(JpegBuilder().jfif(1, 72, 72), 100000);
             b.resize(b.size() - 500);
             return b;
         }(), ".jpg"},
        {"JPEG with SOI in its scan data", JpegBuilder().jfif(1, 72, 72).sof(40, 30).sos().raw(patterned(10000, 5))
                                               .raw(bytes_of("\xFF\xD8")).raw(patterned(10000, 6)).eoi().build(), ".jpg"},
        {"JPEG without a frame header", JpegBuilder().jfif(1, 72, 72).sos().raw(patterned(10000, 5)).eoi().build(), ".jpg"},
        {"JPEG cut off in its header", [] {
             Bytes b = JpegBuilder().jfif(1, 72, 72).segment(0xFE, patterned(100000, 1)).build();
             b.resize(b.size() - 10);
             return b;
         }(), ".jpg"},
        {"PNG of many IDATs", png_with_idats(PngBuilder().ihdr(4000, 3000).phys(2835, 2835, 1), 300, 8192), ".png"},
        {"PNG without pHYs, texts after the data",
         png_with_idats(PngBuilder().ihdr(4000, 3000), 20, 100000, [](PngBuilder& b) {
             b.exif(tiff_at(72)).text(PngBuilder::Text::tEXt, "tiff:XResolution", "72");
         }), ".png"},
        {"PNG with a large private chunk and a large trailer", [] {
             PngBuilder b;
             b.ihdr(40, 30).chunk("prVt", patterned(300000, 8));
             Bytes file = png_with_idats(b, 3, 5000);
             const Bytes trailer = patterned(100000, 9);
             file.insert(file.end(), trailer.begin(), trailer.end());
             return file;
         }(), ".png"},
        {"PNG whose IDAT's CRC fails", [] {
             PngBuilder b;
             b.ihdr(40, 30).chunk("IDAT", patterned(5000, 1)).chunk_bad_crc("IDAT", patterned(5000, 2));
             return b.iend().build();
         }(), ".png"},
        {"PNG cut off in an IDAT", [] {
             Bytes b = png_with_idats(PngBuilder().ihdr(40, 30), 4, 5000);
             b.resize(b.size() - 3000);
             return b;
         }(), ".png"},
        {"PNG without IEND", [] {
             Bytes b = png_with_idats(PngBuilder().ihdr(40, 30), 4, 5000);
             b.resize(b.size() - 12);
             return b;
         }(), ".png"},
        {"PNG whose ancillary chunk's CRC fails", [] {
             PngBuilder b;
             b.ihdr(40, 30).chunk_bad_crc("prVt", patterned(100000, 1));
             return png_with_idats(b, 2, 5000);
         }(), ".png"},
        {"TIFF", TiffBuilder(ByteOrder::Big).resolution({72, 1}, {72, 1}, 2).build(), ".tif"},
        {"BMP", bmp_file(30, 20, 2835, 2835), ".bmp"},
        {"not an image", patterned(5000, 1), ".jpg"},
        {"empty", {}, ".png"},
    };
    return out;
}

TEST(FileSourceConversion, WritesWhatTheConversionOfTheHeldBytesWrites) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto source = dir.write(std::string("quelle") + c.extension, c.bytes);
        const auto from_file = dir.path() / (std::string("aus-datei") + c.extension);
        const auto from_memory = dir.path() / (std::string("aus-speicher") + c.extension);
        const std::string expected = outcome(convert_to_300dpi(c.bytes, from_memory), from_memory);
        EXPECT_EQ(outcome(convert_file(source, from_file), from_file), expected);
        EXPECT_EQ(read_file(source), c.bytes) << "the source was touched";
        // Written, it is the whole file retagged in memory, byte for byte.
        if (fs::exists(from_file)) {
            const auto retagged = retag_to_300dpi(c.bytes);
            ASSERT_TRUE(std::holds_alternative<Bytes>(retagged));
            EXPECT_TRUE(read_file(from_file) == std::get<Bytes>(retagged));
        }
    }
}

// The dialog may name the file being converted: its spans are copied from the file it
// replaces, which stays open and whole until the new one takes its name.
TEST(FileSourceConversion, TheTargetMayBeTheSourceItself) {
    for (const Case& c : cases()) {
        if (std::string(c.extension) != ".jpg" && std::string(c.extension) != ".png") continue;
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir.write(std::string("bild") + c.extension, c.bytes);
        const auto aside = dir.path() / (std::string("daneben") + c.extension);
        const std::string expected = outcome(convert_to_300dpi(c.bytes, aside), aside);
        const auto failure = convert_file(path, path);
        if (failure) {
            EXPECT_EQ(read_file(path), c.bytes);
        }
        EXPECT_EQ(outcome(failure, path), failure ? expected : outcome(std::nullopt, aside));
    }
}

}  // namespace
}  // namespace korvane::test
