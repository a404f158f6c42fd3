// A file past 2 GiB, converted losslessly from disk: offsets past 2^31 of a file held in
// no buffer of its size, and its bytes kept. The source is sparse (its image data are
// holes after a first IDAT that holds the whole picture), the comparison goes by CRCs of pieces, and both files go with the test's folder.

#include <gtest/gtest.h>

#include <fstream>

#include <zlib.h>

#include "core/conversion/conversion.hpp"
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

}  // namespace
}  // namespace korvane::test
