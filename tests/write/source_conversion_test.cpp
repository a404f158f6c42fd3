// A conversion from a file on disk: it holds the headers, and copies the rest from the
// file (lossless) or has the decoders read it there (into another format), and writes
// exactly what the conversion of the bytes held in memory writes, faults and refusals
// included.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "core/conversion/conversion.hpp"
#include "core/formats/tiff_ifd.hpp"
#include "core/formats/zlib_stream.hpp"
#include "core/texts/catalogue.hpp"
#include "core/io/file_reader.hpp"
#include "core/retag/retag.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/picture_files.hpp"
#include "tests/write/file_access.hpp"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// Bytes that differ from place to place, none of them 0xFF (so no JPEG marker).
Bytes patterned(std::size_t size, unsigned seed) {
    Bytes out(size);
    // The standard fixes the sequence of mt19937, so a seed gives the same bytes on all platforms
    // and a failing row can be repeated.
    std::mt19937 random(seed);
    for (auto& b : out) b = static_cast<std::uint8_t>(random() % 0xFF);
    return out;
}

// Serves as the Exif payload in JPEG and PNG rows and as the index in the MPF segment; the last
// argument, 2, is TIFF's unit for inches.
Bytes tiff_at(std::uint32_t dpi) { return TiffBuilder(ByteOrder::Little).resolution({dpi, 1}, {dpi, 1}, 2).build(); }

// The builder comes with its header segments already added. As the patterned scan holds no 0xFF,
// the scan ends at the marker eoi() writes, and `after` becomes a trailer behind it.
Bytes jpeg_with_scan(JpegBuilder builder, std::size_t size, const Bytes& after = {}) {
    return builder.sof(4000, 3000).sos().raw(patterned(size, 7)).eoi().raw(after).build();
}

// The IDATs carry patterned bytes, not a zlib stream, so these files suit conversions that copy
// chunks; rows whose pixels must decode use png_picture(). Chunks added by `after` land between
// the last IDAT and IEND.
Bytes png_with_idats(PngBuilder builder, std::size_t count, std::size_t each,
                     const std::function<void(PngBuilder&)>& after = {}) {
    for (std::size_t i = 0; i < count; ++i) builder.chunk("IDAT", patterned(each, static_cast<unsigned>(i)));
    if (after) after(builder);
    return builder.iend().build();
}

// A TIFF of two 400 x 300 pages, each with one strip of `strip` bytes after the
// directories; the first at 72 DPI, the second without a resolution (its directory is
// written again after the data). `cut` bytes are cut off its end.
Bytes tiff_with_strips(std::size_t strip, std::size_t cut = 0, bool loop = false) {
    // Builds the directories for strips that start at `data_at`. The offsets are fixed-width
    // LONGs, so the length of the result does not depend on their values.
    const auto build = [&](std::uint32_t data_at) {
        const auto size = static_cast<std::uint32_t>(strip);
        TiffBuilder b(ByteOrder::Big);
        b.size(400, 300).resolution({72, 1}, {72, 1}, 2).longs(273, {data_at}).longs(279, {size});
        b.next_ifd().size(400, 300).longs(273, {data_at + size}).longs(279, {size});
        // Points the second directory's link back at the first, so a reader that follows the chain
        // without remembering where it has been would never finish.
        if (loop) b.link(1, 0);
        return b.build();
    };
    // The first build, with offset 0, only measures the directories; the second stores the real
    // offset. If they take D bytes and a strip 100000, the strips start at D and D + 100000 and
    // the file is D + 200000 bytes long.
    Bytes file = concat(build(static_cast<std::uint32_t>(build(0).size())), patterned(2 * strip, 3));
    // The directory keeps its old byte counts: with a cut of 10, the second strip still claims
    // 100000 bytes while 99990 are there.
    file.resize(file.size() - cut);
    return file;
}

// What a conversion left: the target's bytes, or the sentence the user reads.
std::string outcome(const std::optional<ConversionFailure>& failure, const fs::path& target) {
    // The two prefixes keep a refusal from ever comparing equal to a written file, and using the
    // sentence brings the system's reason into the comparison as well.
    if (failure) return "refused: " + conversion_failure_text(*failure);
    const Bytes written = read_file(target);
    return "written: " + std::string(written.begin(), written.end());
}

// Brings the conversion from a FileSource, which returns a variant, to the optional that the
// conversion of held bytes returns, so that outcome() can take either. A source that cannot be
// opened becomes a failure of the same type and keeps the system's reason.
std::optional<ConversionFailure> convert_file(const fs::path& source, const fs::path& target) {
    auto opened = FileSource::open(source);
    if (auto* failure = std::get_if<ReadFailure>(&opened)) return ConversionFailure{ConversionError::SourceUnreadable, failure->os_reason};
    auto converted = convert_to_300dpi(std::get<FileSource>(opened), target);
    if (auto* failure = std::get_if<ConversionFailure>(&converted)) return std::move(*failure);
    return std::nullopt;
}

// The extension, dot included, names both source and target, so these rows keep their format and
// can be compared with the retag done in memory.
struct Case {
    const char* name;
    Bytes bytes;
    const char* extension;
};

std::vector<Case> cases() {
    // An MPF segment starts with four bytes, "MPF" and a NUL, followed by an index laid out as a
    // TIFF. This one carries a resolution of its own but, unlike mpf_payload(), no list of
    // pictures.
    const Bytes mpf_segment = [] {
        Bytes payload = bytes_of("MPF");
        payload.push_back(0);
        const Bytes index = tiff_at(72);
        payload.insert(payload.end(), index.begin(), index.end());
        return payload;
    }();
    // The rows cover data on either side of what the conversion holds in memory: small and large
    // trailers, long headers, metadata behind the image data, and files that are cut off or
    // damaged. A refusal is a valid result here, as long as both ways refuse with the same
    // sentence.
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
             // The 500 bytes are the two of EOI and the last 498 of the scan, so the data stop
             // without an end marker.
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
             // Both chunks follow the last IDAT, so their resolutions are found only by reading on
             // past the image data.
             b.exif(tiff_at(72)).text(PngBuilder::Text::tEXt, "tiff:XResolution", "72");
         }), ".png"},
        {"PNG with a large private chunk and a large trailer", [] {
             PngBuilder b;
             // The lower-case first letter makes the chunk ancillary and the second makes it
             // private, so a reader that does not know it may pass over it.
             b.ihdr(40, 30).chunk("prVt", patterned(300000, 8));
             Bytes file = png_with_idats(b, 3, 5000);
             const Bytes trailer = patterned(100000, 9);
             file.insert(file.end(), trailer.begin(), trailer.end());
             return file;
         }(), ".png"},
        {"PNG whose IDAT's CRC fails", [] {
             PngBuilder b;
             // The first IDAT is sound, so the fault comes to light only after some image data
             // have already been passed.
             b.ihdr(40, 30).chunk("IDAT", patterned(5000, 1)).chunk_bad_crc("IDAT", patterned(5000, 2));
             return b.iend().build();
         }(), ".png"},
        {"PNG cut off in an IDAT", [] {
             Bytes b = png_with_idats(PngBuilder().ihdr(40, 30), 4, 5000);
             // The cut takes the 12 bytes of IEND, the last IDAT's 4 bytes of CRC and 2984 of its
             // data, so the chunk announces 5000 bytes and 2016 are left.
             b.resize(b.size() - 3000);
             return b;
         }(), ".png"},
        {"PNG without IEND", [] {
             Bytes b = png_with_idats(PngBuilder().ihdr(40, 30), 4, 5000);
             // An IEND chunk is exactly 12 bytes, 4 each for length, type and CRC, so the file
             // ends cleanly after a complete IDAT.
             b.resize(b.size() - 12);
             return b;
         }(), ".png"},
        {"PNG whose ancillary chunk's CRC fails", [] {
             PngBuilder b;
             b.ihdr(40, 30).chunk_bad_crc("prVt", patterned(100000, 1));
             return png_with_idats(b, 2, 5000);
         }(), ".png"},
        {"TIFF", TiffBuilder(ByteOrder::Big).resolution({72, 1}, {72, 1}, 2).build(), ".tif"},
        {"TIFF of two pages and 6 MiB of strips", tiff_with_strips(3 << 20), ".tif"},
        {"TIFF whose last strip runs past the end", tiff_with_strips(100000, 10), ".tif"},
        {"TIFF whose chain comes back to its first page", tiff_with_strips(100000, 0, true), ".tif"},
        {"BMP", bmp_file(30, 20, 2835, 2835), ".bmp"},
        {"BMP of 3 MiB", whole_bmp_file(1024, 1024, 2835, 2835), ".bmp"},
        {"BMP cut off in its last row", [] {
             Bytes b = whole_bmp_file(300, 200, 2835, 2835);
             b.resize(b.size() - 1);
             return b;
         }(), ".bmp"},
        {"not an image", patterned(5000, 1), ".jpg"},
        {"empty", {}, ".png"},
    };
    return out;
}

// Converts `bytes`, a file of extension `from`, into one of extension `to` in `dir`, from
// the file and from the bytes held in memory: the same outcome either way, the source
// untouched. Returns where the conversion from the file wrote, if it did.
std::optional<fs::path> converts_as_held_bytes(const TempDir& dir, const Bytes& bytes, const std::string& from,
                                               const std::string& to) {
    const auto source = dir.write("quelle" + from, bytes);
    const auto from_file = dir.path() / ("aus-datei" + to);
    const auto from_memory = dir.path() / ("aus-speicher" + to);
    // The conversion of the held bytes sets the expectation. It writes to a name of its own, so
    // neither result can overwrite the other.
    const std::string expected = outcome(convert_to_300dpi(bytes, from_memory), from_memory);
    EXPECT_EQ(outcome(convert_file(source, from_file), from_file), expected);
    EXPECT_EQ(read_file(source), bytes) << "the source was touched";
    // No file at the target means a refusal; callers use this to tell the two outcomes apart.
    if (!fs::exists(from_file)) return std::nullopt;
    return from_file;
}

TEST(FileSourceConversion, WritesWhatTheConversionOfTheHeldBytesWrites) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Written, it is the whole file retagged in memory, byte for byte.
        if (const auto from_file = converts_as_held_bytes(dir, c.bytes, c.extension, c.extension)) {
            // Checked for written files alone. It ties the result to the retag itself, as two
            // conversions that agree could still share a mistake.
            const auto retagged = retag_to_300dpi(c.bytes);
            ASSERT_TRUE(std::holds_alternative<Bytes>(retagged));
            EXPECT_TRUE(read_file(*from_file) == std::get<Bytes>(retagged));
        }
    }
}

#ifdef KORVANE_CORE_CODECS

// An RGB ICC profile as far as its header goes, its body patterned, so that its iCCP
// stays far larger than an ancillary chunk the lossless path holds.
Bytes rgb_icc(std::size_t size) {
    Bytes icc = patterned(size, 11);
    // A profile starts with its own size, big-endian: 300000 is stored as 00 04 93 E0. The fields
    // set here reach up to byte 39, so `size` must be at least 40.
    for (int i = 0; i < 4; ++i) icc[i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    // The colour space field is four characters wide, so the space after RGB is part of the value.
    for (int i = 0; i < 4; ++i) icc[16 + i] = static_cast<std::uint8_t>("RGB "[i]);
    for (int i = 0; i < 4; ++i) icc[36 + i] = static_cast<std::uint8_t>("acsp"[i]);
    return icc;
}

// Uses image_data() where png_with_idats() has patterned bytes, because a conversion into another
// format has to decode the pixels.
Bytes png_picture(PngBuilder builder = PngBuilder().ihdr(400, 300)) { return builder.image_data(8192).iend().build(); }

// 0xC0 is the marker of a baseline frame. Four components give the CMYK rows, which also pass a
// builder without JFIF.
Bytes jpeg_picture(JpegBuilder builder = JpegBuilder().jfif(1, 72, 72), std::uint8_t components = 3) {
    return builder.sof(400, 300, 0xC0, components).decodable_scan().eoi().build();
}

// An MPF index (little-endian) listing `pictures` primary pictures.
Bytes mpf_payload(std::uint32_t pictures) {
    // The sv suffix keeps the NULs inside the literal, where a plain C string would end at the
    // first. Offsets in the index count from "II", four bytes into the payload.
    Bytes index = bytes_of("MPF\0II*\0\x08\0\0\0"sv);
    const auto u16 = [&](std::uint16_t v) { index.insert(index.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) index.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // The picture list follows the 8-byte header, the 2-byte entry count, three entries of 12
    // bytes and the 4-byte link to a next directory: 8 + 2 + 36 + 4 = 50. Adding an entry means
    // changing this sum and the count below.
    const std::uint32_t entries_at = 8 + 2 + 3 * 12 + 4;
    u16(3);
    u16(0xB000), u16(7), u32(4), index.insert(index.end(), {'0', '1', '0', '0'});
    u16(0xB001), u16(4), u32(1), u32(pictures);
    // The list takes 16 bytes per picture, too many for the entry's 4-byte value field, so the
    // entry stores the offset instead: two pictures make 32 bytes at offset 50.
    u16(0xB002), u16(7), u32(16 * pictures), u32(entries_at);
    u32(0);
    // The commas make the four calls one loop body, 16 bytes per picture. Size 1000 and offset 0
    // are the same for all pictures and do not locate the JPEG that with_mpf() appends; what the
    // rows vary is the number of pictures.
    for (std::uint32_t i = 0; i < pictures; ++i) u32(i == 0 ? 0x20030000 : 0x00030000), u32(1000), u32(0), u32(0);
    return index;
}

// `less` must not exceed the file's size, or the unsigned subtraction wraps round to a huge
// length.
Bytes cut(Bytes file, std::size_t less) {
    file.resize(file.size() - less);
    return file;
}

// Unlike Case, a row names two extensions, since source and target differ in format.
struct Reencoding {
    const char* name;
    Bytes bytes;
    const char* from;  // the source's extension
    const char* to;    // the target's
};

std::vector<Reencoding> reencodings() {
    Bytes rgb_samples(40 * 30 * 3);
    // The cast keeps the low 8 bits, so sample 20 is 260 - 256 = 4; as 13 is odd, the values
    // repeat only after 256 samples.
    for (std::size_t i = 0; i < rgb_samples.size(); ++i) rgb_samples[i] = static_cast<std::uint8_t>(i * 13);
    TiffRecipe tiff;
    tiff.width = 40, tiff.height = 30;
    tiff.samples = sample_values(40 * 30 * 3, 8);
    // Changes a copy, so that what one row sets does not reach the rows after it.
    const auto tiff_of = [&tiff](const std::function<void(TiffRecipe&)>& change) {
        TiffRecipe changed = tiff;
        change(changed);
        return libtiff_file(changed);
    };
    // An iCCP chunk holds the profile's name, a NUL, the compression method 0 and then the zlib
    // stream. The literal has both zero bytes, which is why it needs the sv suffix.
    const Bytes iccp = concat(bytes_of("Farbe\0\0"sv), deflate_bytes(rgb_icc(300000)));
    // The file is the same two JPEGs back to back in both rows; only the index differs, calling
    // the second one a further picture or leaving it uncounted.
    const auto with_mpf = [](std::uint32_t pictures) {
        return concat(jpeg_picture(JpegBuilder().jfif(1, 72, 72).segment(0xE2, mpf_payload(pictures))), jpeg_picture());
    };
    return {
        {"PNG into JPEG", png_picture(), ".png", ".jpg"},
        {"PNG into TIFF", png_picture(), ".png", ".tif"},
        {"PNG with an ICC profile of 300 KB", png_picture(PngBuilder().ihdr(400, 300).chunk("iCCP", iccp)), ".png",
         ".jpg"},
        {"PNG with a large private chunk and a large trailer",
         concat(png_picture(PngBuilder().ihdr(400, 300).chunk("prVt", patterned(300000, 2))), patterned(100000, 3)),
         ".png", ".jpg"},
        {"PNG with a large comment after its image data", [] {
             PngBuilder b;
             b.ihdr(400, 300).image_data(8192).text(PngBuilder::Text::zTXt, "Comment", std::string(200000, 'k'));
             return b.iend().build();
         }(), ".png", ".tif"},
        {"animated PNG", png_picture(PngBuilder().ihdr(400, 300).chunk("acTL", Bytes{0, 0, 0, 2, 0, 0, 0, 0})), ".png",
         ".jpg"},
        {"PNG cut off in its image data", cut(png_picture(), 5000), ".png", ".jpg"},
        {"PNG whose IDAT's CRC fails", [] {
             PngBuilder b;
             b.ihdr(40, 30).chunk("IDAT", patterned(5000, 1)).chunk_bad_crc("IDAT", patterned(5000, 2));
             return b.iend().build();
         }(), ".png", ".jpg"},
        {"PNG into WebP", png_picture(), ".png", ".webp"},
        {"JPEG into PNG", jpeg_picture(), ".jpg", ".png"},
        {"JPEG into TIFF", jpeg_picture(), ".jpg", ".tif"},
        {"JPEG with a large trailer", concat(jpeg_picture(), patterned(200000, 4)), ".jpg", ".png"},
        {"JPEG with an MPF index of one picture and its preview", with_mpf(1), ".jpg", ".png"},
        {"JPEG with an MPF index of two pictures", with_mpf(2), ".jpg", ".png"},
        {"CMYK JPEG into PNG", jpeg_picture(JpegBuilder(), 4), ".jpg", ".png"},
        {"CMYK JPEG into TIFF", jpeg_picture(JpegBuilder(), 4), ".jpg", ".tif"},
        {"JPEG cut off in its scan", cut(jpeg_picture(), 100), ".jpg", ".png"},
        {"TIFF into PNG", libtiff_file(tiff), ".tif", ".png"},
        {"TIFF with an ICC profile of 300 KB and XMP into JPEG", tiff_of([](TiffRecipe& r) {
             r.icc = rgb_icc(300000);
             r.xmp = bytes_of("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
         }), ".tif", ".jpg"},
        {"BigTIFF big-endian into PNG", tiff_of([](TiffRecipe& r) { r.bigtiff = r.big_endian = true; }), ".tif", ".png"},
        {"TIFF of two pages into JPEG", tiff_of([](TiffRecipe& r) { r.pages = {72.0f, 72.0f}; }), ".tif", ".jpg"},
        {"CMYK TIFF into PNG", tiff_of([](TiffRecipe& r) {
             // Photometric 5 is CMYK with four samples per pixel, so the sample array has to grow
             // with it, from 3600 values to 4800.
             r.photometric = 5, r.spp = 4;
             r.samples = sample_values(40 * 30 * 4, 8);
         }), ".tif", ".png"},
        {"CMYK TIFF into JPEG", tiff_of([](TiffRecipe& r) {
             r.photometric = 5, r.spp = 4;
             r.samples = sample_values(40 * 30 * 4, 8);
         }), ".tif", ".jpg"},
        {"Lab TIFF into JPEG", tiff_of([](TiffRecipe& r) { r.photometric = 8; }), ".tif", ".jpg"},
        {"TIFF whose ICC profile lies past its end",
         TiffBuilder().size(8, 8).entry_at(34675, tiff_type::Undefined, 5000, 200).build(), ".tif", ".png"},
        {"BMP into JPEG", bmp_bytes({30, 20, 24, 0, 40, {}, {}, Bytes(92 * 20, 0x60)}), ".bmp", ".jpg"},
        {"BMP with an ICC profile after 700 KB of pixels", [] {
             // A row of 600 pixels at 3 bytes is 1800 bytes, already a multiple of 4, so the
             // 720000 patterned bytes need no row padding. The 124-byte header is the version that
             // has fields for a profile.
             Bytes bmp = bmp_bytes({600, 400, 24, 0, 124, {}, {}, patterned(1800 * 400, 5)});
             const Bytes icc = rgb_icc(200000);
             const std::size_t info = 14;
             // The profile's offset counts from the info header, not from the start of the file,
             // so the 14 bytes of the file header come off.
             const auto at = static_cast<std::uint32_t>(bmp.size() - info), size = static_cast<std::uint32_t>(icc.size());
             for (int i = 0; i < 4; ++i) {
                 // The colour space type is a little-endian number whose characters read MBED, so
                 // its bytes lie in the file in reverse. Without it the two fields below would not
                 // count as an embedded profile.
                 bmp[info + 56 + i] = static_cast<std::uint8_t>("DEBM"[i]);
                 bmp[info + 112 + i] = static_cast<std::uint8_t>(at >> (8 * i));
                 bmp[info + 116 + i] = static_cast<std::uint8_t>(size >> (8 * i));
             }
             // The profile has to follow directly, because its offset was taken from the size of
             // `bmp` before anything was appended.
             return concat(bmp, icc);
         }(), ".bmp", ".png"},
        {"GIF with an ICC profile", gif_with(rgb_icc(1000), std::nullopt), ".gif", ".png"},
        {"WebP into PNG", libwebp_file(40, 30, rgb_samples, false, true), ".webp", ".png"},
        {"GIF into JPEG", giflib_file(40, 30, {0x000000, 0xFFFFFF}, {GifFrame{0, 0, 40, 30, false, std::nullopt, Bytes(1200, 1)}}),
         ".gif", ".jpg"},
    };
}

// Into another format the file's image data are read by the decoders, not held: the
// checks and the profiles before them find in the headers what they find in the bytes.
TEST(FileSourceConversion, ReencodesAsTheHeldBytesAreReencoded) {
    std::size_t written = 0;
    for (const Reencoding& c : reencodings()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Counts the rows that wrote a file; the comparison of both ways has already been made
        // inside the helper.
        written += converts_as_held_bytes(dir, c.bytes, c.from, c.to) ? 1 : 0;
    }
    // Both kinds of outcome are compared: the table is no list of refusals alone.
    EXPECT_GT(written, 10U);
}

#endif

// The dialog may name the file being converted: its spans are copied from the file it
// replaces, which stays open and whole until the new one takes its name.
TEST(FileSourceConversion, TheTargetMayBeTheSourceItself) {
    for (const Case& c : cases()) {
        if (std::string(c.extension) == ".webp") continue;
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir.write(std::string("bild") + c.extension, c.bytes);
        const auto aside = dir.path() / (std::string("daneben") + c.extension);
        // Converted from memory to a second name first, because the conversion below replaces the
        // source.
        const std::string expected = outcome(convert_to_300dpi(c.bytes, aside), aside);
        const auto failure = convert_file(path, path);
        if (failure) {
            // After a refusal the file must be the user's original, since here the target is the
            // only copy.
            EXPECT_EQ(read_file(path), c.bytes);
        }
        // A refusal must give the same sentence as the conversion from memory; a success must
        // leave at `path` the very bytes lying in `aside`.
        EXPECT_EQ(outcome(failure, path), failure ? expected : outcome(std::nullopt, aside));
    }
}

}  // namespace
}  // namespace korvane::test
