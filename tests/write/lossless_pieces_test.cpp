// A lossless conversion writes its file as pieces, the retag's new bytes between spans of
// the source held in memory: every piece lands once, in its place, the image data are
// never copied, and the 300 DPI check judges the pieces as the file they make.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/conversion/conversion.hpp"
#include "core/retag/retag.hpp"
#include "core/io/atomic_write.hpp"
#include "core/conversion/read_back_check.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_access.hpp"

#ifndef _WIN32
#include <sys/mman.h>
#include <sys/uio.h>

#include "core/io/system_calls.hpp"
#endif

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t mib = std::size_t{1} << 20;

Bytes joined(std::span<const ByteSpan> pieces) {
    Bytes out;
    for (const auto& p : pieces) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Bytes that differ from piece to piece and from place to place, so that a piece written
// twice, left out or put elsewhere cannot give the same file.
Bytes patterned(std::size_t size, unsigned seed) {
    Bytes out(size);
    std::mt19937 random(seed);
    for (auto& b : out) b = static_cast<std::uint8_t>(random());
    return out;
}

// ---- The writer: pieces across its windows of 8 MiB and its read-back of 1 MiB --------

struct Layout {
    const char* name;
    std::vector<std::size_t> sizes;
};

TEST(PieceWriter, EveryPieceLandsOnceInItsPlace) {
    const Layout layouts[] = {
        {"one piece", {100}},
        {"empty pieces among others", {0, 2, 0, 0, 9, 0}},
        {"a piece across the first window's end", {8 * mib - 3, 10, mib + 1}},
        {"a piece longer than two windows", {5, 17 * mib + 5, 1}},
        {"more pieces than one system call takes", std::vector<std::size_t>(3000, 13)},
        {"a JPEG's shape: SOI, new headers, the scan data", {2, 18, 640, 9 * mib + 333}},
    };
    for (const Layout& layout : layouts) {
        std::vector<Bytes> held;
        for (std::size_t i = 0; i < layout.sizes.size(); ++i) held.push_back(patterned(layout.sizes[i], static_cast<unsigned>(i)));
        const std::vector<ByteSpan> pieces(held.begin(), held.end());
        TempDir dir;
        const auto target = dir.write("bild.jpg", bytes_of("old"));
        std::size_t judged = 0;
        const auto failure = replace_file_atomically(target, pieces, [&](std::span<const ByteSpan> seen) {
            judged = seen.size();
            return true;
        });
        ASSERT_EQ(failure, std::nullopt) << layout.name;
        EXPECT_EQ(judged, pieces.size()) << layout.name << ": the check sees every piece";
        EXPECT_TRUE(read_file(target) == joined(pieces)) << layout.name;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"bild.jpg"}) << layout.name;
    }
}

#ifndef _WIN32

// A system that writes the pieces of a call otherwise than asked, but says it wrote them
// all: the read-back must catch each, and the target stays as it was.
enum class Misdeed { Swaps, Drops, Doubles };
Misdeed misdeed = Misdeed::Swaps;

ssize_t misdoing_writev(int fd, const iovec* pieces, int count) {
    std::size_t told = 0;
    for (int i = 0; i < count; ++i) told += pieces[i].iov_len;
    if (count < 2) return system_calls::real().writev(fd, pieces, count);
    std::vector<iovec> done(pieces, pieces + count);
    switch (misdeed) {
        case Misdeed::Swaps: std::swap(done[0], done[1]); break;
        case Misdeed::Drops: done.erase(done.begin() + 1); break;
        case Misdeed::Doubles: done[1] = done[0]; break;
    }
    const ssize_t n = system_calls::real().writev(fd, done.data(), static_cast<int>(done.size()));
    return n < 0 ? n : static_cast<ssize_t>(told);
}

TEST(PieceWriter, APieceSwappedDroppedOrDoubledIsCaughtOnReadBack) {
    const Bytes a = patterned(4096, 1), b = patterned(4096, 2), c = patterned(100, 3);
    const ByteSpan pieces[] = {a, b, c};
    for (const Misdeed m : {Misdeed::Swaps, Misdeed::Drops, Misdeed::Doubles}) {
        TempDir dir;
        const auto target = dir.write("bild.png", bytes_of("old"));
        misdeed = m;
        const auto saved = system_calls::table();
        system_calls::table().writev = misdoing_writev;
        const auto failure = replace_file_atomically(target, pieces, [](std::span<const ByteSpan>) { return true; });
        system_calls::table() = saved;
        ASSERT_TRUE(failure.has_value()) << static_cast<int>(m);
        EXPECT_EQ(failure->error, WriteError::ReadBackDiffers) << static_cast<int>(m);
        EXPECT_EQ(read_file(target), bytes_of("old"));
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"bild.png"});
    }
}

#endif

// ---- Real conversions: the file is the joined retag, the image data never copied ---------

// 20 MiB of image data: more than the writer's window, and large enough for the check to
// judge the pieces without joining them.
constexpr std::size_t big = 20 * mib;

Bytes tiff_at(std::uint32_t dpi) { return TiffBuilder(ByteOrder::Big).resolution({dpi, 1}, {dpi, 1}, 2).build(); }

// A JPEG whose scan decodes and is followed by `size` bytes that hold no marker (which a
// decoder passes over).
Bytes jpeg_with_scan(JpegBuilder builder, std::size_t size) {
    Bytes scan = patterned(size, 9);
    for (auto& b : scan) b &= 0x7F;
    return builder.sof(4000, 3000).decodable_scan().raw(scan).eoi().build();
}

// A PNG whose image data are IDATs of 8 KiB (the picture's rows stored, 36 MB for
// 4000 x 3000 RGB), between `before` and `after`.
Bytes png_with_idats(PngBuilder builder, const std::function<void(PngBuilder&)>& after = {}) {
    builder.image_data();
    if (after) after(builder);
    return builder.iend().build();
}

// A TIFF of 4000 x 3000 whose directories (`builder`'s) come first and `size` bytes of
// image data after them.
Bytes tiff_with_data(TiffBuilder builder, std::size_t size) { return concat(builder.build(), patterned(size, 7)); }

struct Source {
    const char* name;
    Bytes bytes;
    const char* target;
    std::uint32_t width, height;
};

std::vector<Source> sources() {
    return {
        {"JPEG with JFIF at 72", jpeg_with_scan(JpegBuilder().jfif(1, 72, 72), big), "out.jpg", 4000, 3000},
        {"JPEG without JFIF: one is inserted", jpeg_with_scan(JpegBuilder(), big), "out.jpg", 4000, 3000},
        {"JPEG with JFIF, Exif and a comment", jpeg_with_scan(JpegBuilder().jfif(1, 96, 96).exif(tiff_at(72)).segment(0xFE, bytes_of("Kommentar")), big), "out.jpeg", 4000, 3000},
        {"small JPEG", jpeg_with_scan(JpegBuilder().jfif(0, 1, 1), 300), "out.jpg", 4000, 3000},
        {"PNG with pHYs before the image data", png_with_idats(PngBuilder().ihdr(4000, 3000).phys(2835, 2835, 1)), "out.png", 4000, 3000},
        {"PNG without pHYs: one is inserted after IHDR", png_with_idats(PngBuilder().ihdr(4000, 3000)), "out.png", 4000, 3000},
        {"PNG with eXIf and text after the image data",
         png_with_idats(PngBuilder().ihdr(4000, 3000).text(PngBuilder::Text::tEXt, "Comment", "vorher"),
                        [](PngBuilder& b) { b.exif(tiff_at(72)).text(PngBuilder::Text::tEXt, "Title", "danach"); }),
         "out.png", 4000, 3000},
        {"small PNG", PngBuilder().ihdr(40, 30).image_data().iend().build(), "out.png", 40, 30},
        {"TIFF at 72", tiff_with_data(TiffBuilder(ByteOrder::Big).size(4000, 3000).resolution({72, 1}, {72, 1}, 2), big),
         "out.tif", 4000, 3000},
        {"TIFF without resolution: its directory is written again after the image data",
         tiff_with_data(TiffBuilder().size(4000, 3000), big), "out.tif", 4000, 3000},
    };
}

TEST(LosslessConversion, WritesTheJoinedRetagWithTheImageDataUncopied) {
    for (const Source& source : sources()) {
        const auto in_pieces = retag_to_300dpi_in_pieces(source.bytes);
        ASSERT_TRUE(std::holds_alternative<RetaggedFile>(in_pieces)) << source.name;
        const auto pieces = std::get<RetaggedFile>(in_pieces).pieces();
        // The largest piece is the image data, and it is the source's own bytes.
        const auto largest = *std::max_element(pieces.begin(), pieces.end(),
                                                [](ByteSpan x, ByteSpan y) { return x.size() < y.size(); });
        EXPECT_TRUE(largest.data() >= source.bytes.data() && largest.data() + largest.size() <= source.bytes.data() + source.bytes.size())
            << source.name << ": the image data were copied";

        TempDir dir;
        const auto target = dir.path() / source.target;
        ASSERT_EQ(convert_to_300dpi(source.bytes, target), std::nullopt) << source.name;
        const Bytes written = read_file(target);
        EXPECT_TRUE(written == std::get<Bytes>(retag_to_300dpi(source.bytes))) << source.name;
        EXPECT_TRUE(written == joined(pieces)) << source.name;
        EXPECT_TRUE(declares_300dpi(written, source.width, source.height)) << source.name;
        // The image data come out as they went in.
        if (source.bytes.size() >= big) {
            const auto middle = source.bytes.begin() + static_cast<std::ptrdiff_t>(source.bytes.size() / 4);
            EXPECT_TRUE(std::search(written.begin(), written.end(), middle, middle + static_cast<std::ptrdiff_t>(big / 2)) !=
                        written.end())
                << source.name;
        }
    }
}

// ---- The check on pieces: the same verdict as on the joined file --------------------------

// `bytes` cut into pieces every `step` bytes (0: one piece).
std::vector<ByteSpan> cut(const Bytes& bytes, std::size_t step) {
    if (step == 0) return {ByteSpan(bytes)};
    std::vector<ByteSpan> out;
    for (std::size_t at = 0; at < bytes.size(); at += step) out.push_back(ByteSpan(bytes).subspan(at, std::min(step, bytes.size() - at)));
    return out;
}

TEST(PiecesCheck, JudgesThePiecesAsTheFileTheyMake) {
    struct Case {
        const char* name;
        Bytes file;
        std::optional<bool> passes;  // none: whatever the joined file gets
    };
    const auto retagged = [](const Bytes& source) { return std::get<Bytes>(retag_to_300dpi(source)); };
    const Case cases[] = {
        {"retagged JPEG", retagged(jpeg_with_scan(JpegBuilder().jfif(1, 72, 72).exif(tiff_at(72)), big)), true},
        {"JPEG at 72", jpeg_with_scan(JpegBuilder().jfif(1, 72, 72), big), false},
        {"JPEG with JFIF at 300 and Exif at 72", jpeg_with_scan(JpegBuilder().jfif(1, 300, 300).exif(tiff_at(72)), big), false},
        {"retagged PNG", retagged(png_with_idats(PngBuilder().ihdr(4000, 3000))), true},
        {"PNG at 300 with an eXIf at 72 after the image data",
         png_with_idats(PngBuilder().ihdr(4000, 3000).phys(11811, 11811, 1), [](PngBuilder& b) { b.exif(tiff_at(72)); }), false},
        {"PNG at 300 with an eXIf at 300 after the image data",
         png_with_idats(PngBuilder().ihdr(4000, 3000).phys(11811, 11811, 1), [](PngBuilder& b) { b.exif(tiff_at(300)); }), true},
        // Readers take the chunks before the image data and those after the last IDAT.
        {"PNG at 300 whose eXIf at 72 stands between IDATs",
         [] {
             PngBuilder b;
             b.ihdr(4000, 3000).phys(11811, 11811, 1);
             const Bytes data = patterned(8192, 5);
             for (std::size_t done = 0; done < big; done += data.size()) {
                 b.chunk("IDAT", data);
                 if (done == big / 2) b.exif(tiff_at(72));
             }
             return b.iend().build();
         }(),
         std::nullopt},
        {"PNG at 300 of another size", png_with_idats(PngBuilder().ihdr(4001, 3000).phys(11811, 11811, 1)), false},
        // Where the walk of the pieces meets what the header reader refuses or steps over.
        {"JPEG at 300 with fill bytes before its markers",
         jpeg_with_scan(JpegBuilder().jfif(1, 300, 300).raw({0xFF, 0xFF}).segment(0xFE, bytes_of("Kommentar")).raw({0xFF}), big),
         true},
        {"JPEG at 300 with an SOI before its scan", jpeg_with_scan(JpegBuilder().jfif(1, 300, 300).raw({0xFF, 0xD8}), big), false},
        {"retagged TIFF", retagged(tiff_with_data(TiffBuilder().size(4000, 3000).resolution({72, 1}, {72, 1}, 2), big)), true},
        {"TIFF at 72", tiff_with_data(TiffBuilder().size(4000, 3000).resolution({72, 1}, {72, 1}, 2), big), false},
        // The page's new directory stands after the image data, and the header links to it.
        {"retagged TIFF whose page had no resolution", retagged(tiff_with_data(TiffBuilder(ByteOrder::Big).size(4000, 3000), big)),
         true},
        {"TIFF at 300 whose second page is at 72",
         tiff_with_data(TiffBuilder().size(4000, 3000).resolution({300, 1}, {300, 1}, 2).next_ifd().size(4000, 3000)
                            .resolution({72, 1}, {72, 1}, 2), big),
         false},
        {"TIFF at 300 of another size", tiff_with_data(TiffBuilder().size(4000, 2999).resolution({300, 1}, {300, 1}, 2), big),
         false},
        {"TIFF at 300 whose link leads past the end",
         tiff_with_data(TiffBuilder().size(4000, 3000).resolution({300, 1}, {300, 1}, 2).link_raw(0, 0x7FFFFFF0), big),
         std::nullopt},
        {"PNG at 300 whose last chunk runs past the end",
         png_with_idats(PngBuilder().ihdr(4000, 3000).phys(11811, 11811, 1),
                        [](PngBuilder& b) { b.chunk_raw("tEXt", 1U << 30, bytes_of("Title"), 0); }),
         std::nullopt},
    };
    for (const Case& c : cases) {
        const bool joined_passes = declares_300dpi(c.file, 4000, 3000);
        if (c.passes) {
            ASSERT_EQ(joined_passes, *c.passes) << c.name << ", joined";
        }
        for (const std::size_t step : {std::size_t{0}, std::size_t{8191}, std::size_t{3 * mib + 1}}) {
            EXPECT_EQ(declares_300dpi(cut(c.file, step), 4000, 3000), joined_passes) << c.name << ", in pieces of " << step;
        }
    }
}

#ifndef _WIN32
// A TIFF's directories are read where they lie: the check of its pieces never reads a
// byte of its image data, here memory that cannot be read at all (a read ends the test).
TEST(PiecesCheck, ReadsNoByteOfATiffsImageData) {
    struct Case {
        const char* name;
        TiffBuilder directories;
        bool retag;  // judge the retag's pieces, else the file as it is
        bool passes;
    };
    const Case cases[] = {
        {"TIFF at 300", TiffBuilder().size(4000, 3000).resolution({300, 1}, {300, 1}, 2), false, true},
        {"TIFF at 72", TiffBuilder(ByteOrder::Big).size(4000, 3000).resolution({72, 1}, {72, 1}, 2), false, false},
        {"retagged TIFF at 72", TiffBuilder().size(4000, 3000).resolution({72, 1}, {72, 1}, 2), true, true},
        {"retagged TIFF without resolution", TiffBuilder(ByteOrder::Big).size(4000, 3000), true, true},
    };
    void* guard = mmap(nullptr, big, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(guard, MAP_FAILED);
    const auto* unreadable = static_cast<const std::uint8_t*>(guard);
    for (const Case& c : cases) {
        const Bytes source = tiff_with_data(c.directories, big);
        const std::uint8_t* data = source.data() + (source.size() - big);  // the image data
        std::vector<ByteSpan> pieces{ByteSpan(source)};
        const auto retagged = retag_to_300dpi_in_pieces(source);  // holds the new bytes the pieces name
        if (c.retag) {
            ASSERT_TRUE(std::holds_alternative<RetaggedFile>(retagged)) << c.name;
            const auto made = std::get<RetaggedFile>(retagged).pieces();
            pieces.assign(made.begin(), made.end());
        }
        // Every byte of the image data, wherever a piece holds it, becomes unreadable.
        std::vector<ByteSpan> judged;
        std::size_t hidden = 0;
        for (const ByteSpan p : pieces) {
            const bool of_data = p.data() >= data && p.data() < data + big;
            const std::size_t before = !of_data && p.data() >= source.data() && p.data() < data
                                           ? std::min<std::size_t>(p.size(), static_cast<std::size_t>(data - p.data()))
                                           : p.size();
            if (!of_data) judged.push_back(p.first(before));
            const ByteSpan rest = of_data ? p : p.subspan(before);
            if (!rest.empty()) judged.push_back(ByteSpan(unreadable + (rest.data() - data), rest.size()));
            hidden += rest.size();
        }
        ASSERT_EQ(hidden, big) << c.name << ": the image data are not all in the source's pieces";
        EXPECT_EQ(declares_300dpi(judged, 4000, 3000), c.passes) << c.name;
    }
    munmap(guard, big);
}
#endif

}  // namespace
}  // namespace korvane::test
