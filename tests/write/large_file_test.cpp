// A file past 2 GiB, converted losslessly from disk: offsets past 2^31 (a BigTIFF's past
// 2^32) of a file held in no buffer of its size, and its bytes kept. The source is sparse
// (a PNG's image data are holes after a first IDAT that holds the whole picture, a TIFF's
// strips and a BMP's rows are one hole), the comparison goes by CRCs of pieces, and both
// files go with the test's folder.

#include <gtest/gtest.h>

#include <fstream>

#include <zlib.h>

#include "core/conversion/conversion.hpp"
#include "core/formats/byte_order.hpp"
#include "core/formats/file_pieces.hpp"
#include "core/formats/tiff_header.hpp"
#include "core/texts/catalogue.hpp"
#include "core/io/crc32.hpp"
#include "core/io/file_reader.hpp"
#include "core/measure/source_analysis.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t gib = std::uint64_t{1} << 30;

void put_u32_be(std::ofstream& out, std::uint32_t value) {
    const char bytes[] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                          static_cast<char>(value)};
    out.write(bytes, 4);
}

// A PNG of 40 x 30 pixels whose image data are one IDAT with the zlib stream of every row,
// then 36 IDATs of 64 MiB of a hole each, with their CRCs (the same for all: a hole reads
// as zeros), which decoders read past the stream's end and ignore, then IEND: 2.25 GiB in
// all, the last IDATs and IEND past 2^31.
void write_large_png(const fs::path& path) {
    constexpr std::uint32_t length = 64 << 20;
    const std::vector<std::uint8_t> zeros(std::size_t{1} << 20, 0);
    std::uint32_t crc = crc32(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("IDAT"), 4));
    for (std::uint32_t done = 0; done < length; done += static_cast<std::uint32_t>(zeros.size())) crc = crc32(zeros, crc);
    const Bytes rows(30 * (1 + 40 * 3), 0);
    Bytes stream(compressBound(static_cast<uLong>(rows.size())));
    uLongf stream_size = static_cast<uLongf>(stream.size());
    ASSERT_EQ(compress(stream.data(), &stream_size, rows.data(), static_cast<uLong>(rows.size())), Z_OK);
    stream.resize(stream_size);
    const Bytes head = PngBuilder().ihdr(40, 30).chunk("IDAT", stream).build();
    const Bytes tail = PngBuilder().iend().build();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    for (int i = 0; i < 36; ++i) {
        put_u32_be(out, length);
        out.write("IDAT", 4);
        out.seekp(std::streamoff{length}, std::ios::cur);
        put_u32_be(out, crc);
    }
    // IEND without the signature before it.
    out.write(reinterpret_cast<const char*>(tail.data()) + 8, static_cast<std::streamsize>(tail.size() - 8));
    ASSERT_TRUE(out.good());
}

// The CRC-32 of [from, to) of the file `source` reads, in pieces of 4 MiB.
std::uint32_t crc_of(FileSource& source, std::uint64_t from, std::uint64_t to) {
    std::vector<std::uint8_t> piece(std::size_t{4} << 20);
    std::uint32_t crc = 0;
    while (from < to) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, piece.size()));
        EXPECT_TRUE(source.read_into(from, std::span(piece.data(), n)));
        crc = crc32(std::span<const std::uint8_t>(piece.data(), n), crc);
        from += n;
    }
    return crc;
}

FileSource opened(const fs::path& path) {
    auto open = FileSource::open(path);
    if (auto* failure = std::get_if<ReadFailure>(&open)) ADD_FAILURE() << read_failure_text(*failure);
    return std::get<FileSource>(std::move(open));
}

TEST(LargeFile, APngPast2GibIsConvertedLosslesslyWithItsBytesKept) {
    TempDir dir;
    const auto source_path = dir.path() / "gross.png";
    const auto target_path = dir.path() / "gross-300.png";
    write_large_png(source_path);
    FileSource source = opened(source_path);
    const std::uint64_t size = source.size();
    ASSERT_GT(size, 2 * gib);

    const auto converted = convert_to_300dpi(source, target_path);
    if (const auto* failure = std::get_if<ConversionFailure>(&converted)) FAIL() << conversion_failure_text(*failure);
    EXPECT_FALSE(std::get<Analysis>(converted).falls_short);

    // The signature and IHDR, the pHYs put after them, then every byte of the source.
    const Bytes header = PngBuilder().ihdr(40, 30).build();
    const Bytes phys = [] {
        Bytes chunk = PngBuilder().phys(11811, 11811, 1).build();
        return Bytes(chunk.begin() + 8, chunk.end());
    }();
    FileSource target = opened(target_path);
    ASSERT_EQ(target.size(), size + phys.size());
    EXPECT_EQ(crc_of(target, 0, header.size()), crc_of(source, 0, header.size()));
    Bytes put(phys.size());
    ASSERT_TRUE(target.read_into(header.size(), put));
    EXPECT_EQ(put, phys);
    EXPECT_EQ(crc_of(target, header.size() + phys.size(), target.size()), crc_of(source, header.size(), size));

    // Read from disk in pieces, it passes.
    const auto analysis = analyse_source(target);
    ASSERT_TRUE(std::holds_alternative<Analysis>(analysis)) << static_cast<int>(std::get<Failure>(analysis));
    EXPECT_FALSE(std::get<Analysis>(analysis).falls_short);
    EXPECT_EQ(target.finish(), std::nullopt);
    EXPECT_EQ(source.finish(), std::nullopt);
}

// A 24-bit BMP of 30000 x 25000 pixels, its rows one hole: 2.1 GiB, 54 bytes of headers
// at `ppm` pels per metre and the pixels after them.
Bytes bmp_headers(std::uint32_t ppm) {
    constexpr std::uint32_t width = 30000, height = 25000, stride = width * 3;
    Bytes h = {'B', 'M'};
    put_u32(h, 54 + stride * height, ByteOrder::Little);
    put_u32(h, 0, ByteOrder::Little);
    put_u32(h, 54, ByteOrder::Little);
    for (const std::uint32_t v : {40U, width, height}) put_u32(h, v, ByteOrder::Little);
    put_u16(h, 1, ByteOrder::Little);
    put_u16(h, 24, ByteOrder::Little);
    for (const std::uint32_t v : {0U, stride * height, ppm, ppm, 0U, 0U}) put_u32(h, v, ByteOrder::Little);
    return h;
}

TEST(LargeFile, ABmpPast2GibIsConvertedLosslesslyWithItsBytesKept) {
    TempDir dir;
    const auto source_path = dir.path() / "gross.bmp";
    const auto target_path = dir.path() / "gross-300.bmp";
    const Bytes at_72 = bmp_headers(2835);
    const std::uint64_t size = 54 + std::uint64_t{30000} * 3 * 25000;
    {
        std::ofstream out(source_path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(at_72.data()), static_cast<std::streamsize>(at_72.size()));
        ASSERT_TRUE(out.good());
    }
    fs::resize_file(source_path, size);
    FileSource source = opened(source_path);
    ASSERT_GT(source.size(), 2 * gib);

    const auto converted = convert_to_300dpi(source, target_path);
    if (const auto* failure = std::get_if<ConversionFailure>(&converted)) FAIL() << conversion_failure_text(*failure);
    EXPECT_FALSE(std::get<Analysis>(converted).falls_short);

    // The headers at 300 DPI (11811 pels per metre), then every byte of the source.
    FileSource target = opened(target_path);
    ASSERT_EQ(target.size(), size);
    Bytes headers(54);
    ASSERT_TRUE(target.read_into(0, headers));
    EXPECT_EQ(headers, bmp_headers(11811));
    EXPECT_EQ(crc_of(target, 54, size), crc_of(source, 54, size));
    const auto analysis = analyse_source(target);
    ASSERT_TRUE(std::holds_alternative<Analysis>(analysis)) << static_cast<int>(std::get<Failure>(analysis));
    EXPECT_FALSE(std::get<Analysis>(analysis).falls_short);
    EXPECT_EQ(target.finish(), std::nullopt);
    EXPECT_EQ(source.finish(), std::nullopt);
}

// An uncompressed grey TIFF whose strips (of 1024 rows) are one hole: classic or
// BigTIFF, in `order`, its directory before the strips or after them, at 72 DPI or
// without a resolution (its directory is then written again after the data).
struct LargeTiff {
    const char* name;
    bool big;
    ByteOrder order;
    std::uint32_t width, height;
    bool directory_after_data;
    bool resolution;
};

void PrintTo(const LargeTiff& t, std::ostream* out) { *out << t.name; }

// What the file holds but its strips: the header, the directory and the strips' offsets
// and counts, placed at `at` (8 or 16 for the bytes after the header), and where the
// strips start and end. Written at `dpi` where it has a resolution.
struct TiffStructure {
    Bytes header, directory;
    std::uint64_t directory_at = 0, data_at = 0, data_end = 0;
};

TiffStructure tiff_structure(const LargeTiff& t, std::uint32_t dpi) {
    const ByteOrder o = t.order;
    const std::uint64_t rows = 1024, strips = (t.height + rows - 1) / rows;
    const std::uint64_t data_size = std::uint64_t{t.width} * t.height;
    const std::uint64_t header_size = t.big ? 16 : 8, entry_size = t.big ? 20 : 12;
    const std::uint64_t entries = t.resolution ? 12 : 9;
    // The count, the entries and the link; then the values: the strips' offsets and
    // counts and a classic file's two rationals.
    const std::uint64_t entries_size = (t.big ? 16 : 6) + entries * entry_size;
    const std::uint64_t values_size = 2 * strips * (t.big ? 8 : 4) + (t.resolution && !t.big ? 16 : 0);
    TiffStructure s;
    s.data_at = t.directory_after_data ? header_size : header_size + entries_size + values_size;
    s.data_end = s.data_at + data_size;
    s.directory_at = t.directory_after_data ? s.data_end + s.data_end % 2 : header_size;
    const std::uint64_t offsets_at = s.directory_at + entries_size;
    const std::uint64_t counts_at = offsets_at + strips * (t.big ? 8 : 4);

    const bool little = o == ByteOrder::Little;
    s.header = {static_cast<std::uint8_t>(little ? 'I' : 'M'), static_cast<std::uint8_t>(little ? 'I' : 'M')};
    put_u16(s.header, t.big ? 43 : 42, o);
    if (t.big) {
        put_u16(s.header, 8, o);
        put_u16(s.header, 0, o);
        put_u64(s.header, s.directory_at, o);
    } else {
        put_u32(s.header, static_cast<std::uint32_t>(s.directory_at), o);
    }
    Bytes& d = s.directory;
    const auto number = [&](std::uint64_t value) {
        if (t.big) put_u64(d, value, o);
        else put_u32(d, static_cast<std::uint32_t>(value), o);
    };
    // One entry; `value` as the entry's value field holds it (a SHORT in its first bytes).
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint64_t count, std::uint64_t value) {
        put_u16(d, tag, o);
        put_u16(d, type, o);
        number(count);
        if (type == tiff_type::Short) {
            put_u16(d, static_cast<std::uint16_t>(value), o);
            d.resize(d.size() + (t.big ? 6 : 2), 0);
        } else if (type == tiff_type::Rational && t.big) {  // in the entry: BigTIFF's alone
            put_u32(d, static_cast<std::uint32_t>(value), o);
            put_u32(d, 1, o);
        } else if (type == tiff_type::Long) {
            put_u32(d, static_cast<std::uint32_t>(value), o);
            d.resize(d.size() + (t.big ? 4 : 0), 0);
        } else {
            number(value);
        }
    };
    const std::uint16_t offset_type = t.big ? tiff_type::Long8 : tiff_type::Long;
    if (t.big) put_u64(d, entries, o);
    else put_u16(d, static_cast<std::uint16_t>(entries), o);
    entry(tiff_tag::ImageWidth, tiff_type::Long, 1, t.width);
    entry(tiff_tag::ImageLength, tiff_type::Long, 1, t.height);
    entry(258, tiff_type::Short, 1, 8);  // BitsPerSample
    entry(259, tiff_type::Short, 1, 1);  // Compression: none
    entry(262, tiff_type::Short, 1, 1);  // PhotometricInterpretation: black is zero
    entry(tiff_tag::StripOffsets, offset_type, strips, offsets_at);
    entry(277, tiff_type::Short, 1, 1);  // SamplesPerPixel
    entry(278, tiff_type::Long, 1, rows);  // RowsPerStrip
    entry(tiff_tag::StripByteCounts, offset_type, strips, counts_at);
    if (t.resolution) {
        // A classic rational lies outside its entry: after the strips' counts.
        const std::uint64_t rationals = counts_at + strips * 4;
        if (t.big) {
            entry(tiff_tag::XResolution, tiff_type::Rational, 1, dpi);
            entry(tiff_tag::YResolution, tiff_type::Rational, 1, dpi);
        } else {
            entry(tiff_tag::XResolution, tiff_type::Rational, 1, rationals);
            entry(tiff_tag::YResolution, tiff_type::Rational, 1, rationals + 8);
        }
        entry(tiff_tag::ResolutionUnit, tiff_type::Short, 1, 2);
    }
    number(0);  // the last directory
    for (std::uint64_t i = 0; i < strips; ++i) number(s.data_at + i * rows * t.width);
    for (std::uint64_t i = 0; i < strips; ++i) number(std::min(rows, t.height - i * rows) * t.width);
    if (t.resolution && !t.big) {
        for (int axis = 0; axis < 2; ++axis) {
            put_u32(d, dpi, o);
            put_u32(d, 1, o);
        }
    }
    return s;
}

void write_large_tiff(const fs::path& path, const TiffStructure& s) {
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(s.header.data()), static_cast<std::streamsize>(s.header.size()));
        out.seekp(static_cast<std::streamoff>(s.directory_at));
        out.write(reinterpret_cast<const char*>(s.directory.data()), static_cast<std::streamsize>(s.directory.size()));
        ASSERT_TRUE(out.good());
    }
    // The strips a hole, to their end where they come last.
    if (fs::file_size(path) < s.data_end) fs::resize_file(path, s.data_end);
}

class LargeTiffFile : public ::testing::TestWithParam<LargeTiff> {};

TEST_P(LargeTiffFile, IsConvertedLosslesslyWithItsBytesKept) {
    const LargeTiff& t = GetParam();
    TempDir dir;
    const auto source_path = dir.path() / "gross.tif";
    const auto target_path = dir.path() / "gross-300.tif";
    const TiffStructure at_72 = tiff_structure(t, 72);
    write_large_tiff(source_path, at_72);
    FileSource source = opened(source_path);
    const std::uint64_t size = source.size();
    ASSERT_GT(at_72.data_end, t.big ? 4 * gib : 2 * gib);

    const auto converted = convert_to_300dpi(source, target_path);
    if (const auto* failure = std::get_if<ConversionFailure>(&converted)) FAIL() << conversion_failure_text(*failure);
    EXPECT_FALSE(std::get<Analysis>(converted).falls_short);

    FileSource target = opened(target_path);
    // The strips, every byte, and the file read from disk in pieces: 300 on its one page.
    EXPECT_EQ(crc_of(target, at_72.data_at, at_72.data_end), crc_of(source, at_72.data_at, at_72.data_end));
    const auto header = read_tiff(FilePieces(target));
    ASSERT_TRUE(std::holds_alternative<ImageInfo>(header));
    const ImageInfo& info = std::get<ImageInfo>(header);
    EXPECT_EQ(info.width, t.width);
    EXPECT_EQ(info.height, t.height);
    ASSERT_EQ(info.fields.size(), 1u);
    EXPECT_EQ(info.fields[0].x, (Dpi{300, true}));
    EXPECT_EQ(info.fields[0].y, (Dpi{300, true}));
    const auto analysis = analyse_source(target);
    ASSERT_TRUE(std::holds_alternative<Analysis>(analysis)) << static_cast<int>(std::get<Failure>(analysis));
    EXPECT_FALSE(std::get<Analysis>(analysis).falls_short);

    const auto bytes_at = [](FileSource& file, std::uint64_t at, std::size_t n) {
        Bytes b(n);
        EXPECT_TRUE(file.read_into(at, b));
        return b;
    };
    if (t.resolution) {
        // Patched in place: the header and directory as written at 300, the size the same.
        const TiffStructure at_300 = tiff_structure(t, 300);
        EXPECT_EQ(target.size(), size);
        EXPECT_EQ(bytes_at(target, 0, at_300.header.size()), at_300.header);
        EXPECT_EQ(bytes_at(target, at_300.directory_at, at_300.directory.size()), at_300.directory);
    } else {
        // The header's link alone changed, to the new directory after the end: past 2^31
        // (2^32 for the BigTIFF).
        ASSERT_GT(target.size(), size);
        const std::size_t link_at = t.big ? 8 : 4;
        const Bytes link = bytes_at(target, link_at, t.big ? 8 : 4);
        const std::uint64_t moved_to = t.big ? *get_u64(link, 0, t.order) : *get_u32(link, 0, t.order);
        EXPECT_GE(moved_to, size);
        EXPECT_EQ(bytes_at(target, 0, link_at), bytes_at(source, 0, link_at));
        EXPECT_EQ(crc_of(target, link_at + link.size(), size), crc_of(source, link_at + link.size(), size));
    }
    EXPECT_EQ(target.finish(), std::nullopt);
    EXPECT_EQ(source.finish(), std::nullopt);
}

const LargeTiff large_tiffs[] = {
    {"BigTiffPast4GibAt72", true, ByteOrder::Little, 65000, 67000, false, true},
    {"BigTiffPast4GibWithoutResolutionItsDirectoryAfterTheData", true, ByteOrder::Big, 65000, 67000, true, false},
    {"ClassicTiffWithStripsPast2GibItsDirectoryAfterThem", false, ByteOrder::Big, 48000, 46000, true, false},
    {"ClassicTiffWithStripsPast2GibAt72", false, ByteOrder::Little, 48000, 46000, false, true},
};

INSTANTIATE_TEST_SUITE_P(Sparse, LargeTiffFile, ::testing::ValuesIn(large_tiffs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane::test
