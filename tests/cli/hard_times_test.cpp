// korvane-check where the world is unkind: names made to break its output, memory limits,
// a source that is cut short, Qt's warnings. Run as a process, as a user would.
#include <algorithm>
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/texts/catalogue.hpp"
#include "core/io/file_reader.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/process/run_process.hpp"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

ProcessResult korvane_check(const std::vector<std::string>& arguments) {
    return run_process(KORVANE_CHECK_EXE, arguments);
}

Bytes jpeg(std::uint16_t dpi) { return JpegBuilder().jfif(1, dpi, dpi).sof(600, 400).sos().eoi().build(); }

TEST(HardTimes, ControlCharactersInANameAreEscapedAsLsDoes) {
    TempDir dir;
    const std::string name = "zwei\nzeilen\t\x1b[2J\x7f\\.jpg";
    const std::string shown = "zwei\\nzeilen\\t\\033[2J\\177\\\\.jpg";
    const auto good = dir.write(name, jpeg(300));
    const auto result = korvane_check({good.string(), (dir.path() / (name + "\r")).string()});
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "Datei: " + dir.path().string() + "/" + shown);
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 4) << "one block of four lines";
    EXPECT_EQ(result.err, "korvane-check: " + dir.path().string() + "/" + shown + "\\r: " +
                              read_failure_text({ReadError::NotFound, {}}) + "\n");
    EXPECT_EQ(result.status, 2);
}

TEST(HardTimes, ValidUtf8StaysAsItIsAndBrokenUtf8IsEscaped) {
    TempDir dir;
    const std::string name = "Größe \xC2\x9B" "31m \xFF.jpg";  // ß, ö, then C1 CSI and a stray byte
    const auto file = dir.write(name, jpeg(300));
    const auto result = korvane_check({file.string()});
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
              "Datei: " + dir.path().string() + "/Größe \\302\\23331m \\377.jpg");
}

#ifndef KORVANE_SANITIZED  // the sanitizers reserve terabytes of address space at start

// korvane-check under a limit of `kib` KiB of address space (ulimit -v).
ProcessResult korvane_check_within(long kib, const std::vector<std::string>& arguments) {
    std::string command = "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"";
    std::vector<std::string> shell_arguments = {"-c", command, KORVANE_CHECK_EXE};
    shell_arguments.insert(shell_arguments.end(), arguments.begin(), arguments.end());
    return run_process("/bin/sh", shell_arguments);
}


TEST(HardTimes, AnAnalysisWithoutEnoughMemoryEndsWithAMessage) {
    TempDir dir;
    const auto big = dir.write("gross.jpg", jpeg(300));
    fs::resize_file(big, std::uintmax_t{1536} << 20);  // sparse, below the size cap
    const auto result = korvane_check_within(512 * 1024, {big.string()});
    EXPECT_EQ(result.err, "korvane-check: " + big.string() + ": " + read_failure_text({ReadError::OutOfMemory, {}}) + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 2) << "not an abort";
}

TEST(HardTimes, AConversionWithoutEnoughMemoryEndsWithAMessageAndWritesNothing) {
    TempDir dir;
    // Read in whole it fits; what the retag makes beside it does not: 150 MiB of JFIF
    // segments (with thumbnails), each of which it rewrites to say 300 DPI. (The image data
    // are written from the source's own bytes, so a large scan alone would not do.)
    Bytes jfif(65533, 0x33);
    const Bytes head = {'J', 'F', 'I', 'F', 0, 1, 2, 1, 0, 72, 0, 72, 0, 0};
    std::copy(head.begin(), head.end(), jfif.begin());
    JpegBuilder headers;
    for (int i = 0; i < 2400; ++i) headers.segment(0xE0, jfif);
    const Bytes jpeg = headers.sof(600, 400).sos().raw(Bytes(1000, 0x11)).eoi().build();
    const auto source = dir.path() / "gross.jpg";
    {
        std::ofstream out(source, std::ios::binary);
        out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    }
    const auto target = dir.path() / "ziel.jpg";
    const auto result = korvane_check_within(256 * 1024, {"--convert", target.string(), source.string()});
    EXPECT_EQ(result.err, "korvane-check: " + target.string() + ": " +
                              conversion_failure_text({ConversionError::OutOfMemory, {}}) + "\n");
    EXPECT_EQ(result.status, 2) << "not an abort";
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "a temporary was left";
}

#endif

#ifdef KORVANE_CORE_CODECS

Bytes png_chunk(const char* type, const Bytes& data) {
    Bytes out = {static_cast<std::uint8_t>(data.size() >> 24), static_cast<std::uint8_t>(data.size() >> 16),
                 static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size())};
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    const auto crc = crc32(0, body.data(), static_cast<uInt>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(crc >> shift));
    return out;
}

Bytes compressed(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
    out.resize(size);
    return out;
}

TEST(HardTimes, TheCodecsOwnWarningsStayOffStandardError) {
    // A 4 x 4 RGB PNG whose colour profile is no profile: libpng warns about it in English.
    Bytes rows;
    for (int y = 0; y < 4; ++y) {
        rows.push_back(0);
        for (int x = 0; x < 12; ++x) rows.push_back(static_cast<std::uint8_t>(16 * x));
    }
    Bytes iccp = bytes_of("bogus");
    iccp.push_back(0);
    iccp.push_back(0);
    const Bytes junk = compressed(bytes_of("no ICC profile at all"));
    iccp.insert(iccp.end(), junk.begin(), junk.end());
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& c : {png_chunk("IHDR", {0, 0, 0, 4, 0, 0, 0, 4, 8, 2, 0, 0, 0}), png_chunk("iCCP", iccp),
                           png_chunk("pHYs", {0, 0, 11, 19, 0, 0, 11, 19, 1}), png_chunk("IDAT", compressed(rows)),
                           png_chunk("IEND", {})})
        png.insert(png.end(), c.begin(), c.end());
    // A 4 x 4 RGB TIFF with a private tag libtiff does not know: it warns in English.
    Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto u16 = [&](std::uint16_t v) { tiff.insert(tiff.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    const auto u32 = [&](std::uint32_t v) { u16(std::uint16_t(v)), u16(std::uint16_t(v >> 16)); };
    constexpr std::uint16_t entries = 13;
    constexpr std::uint32_t data = 8 + 2 + entries * 12 + 4;
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        u16(tag), u16(type), u32(count), u32(value);
    };
    u16(entries);
    entry(256, 3, 1, 4), entry(257, 3, 1, 4), entry(258, 3, 3, data + 16), entry(259, 3, 1, 1), entry(262, 3, 1, 2);
    entry(273, 4, 1, data + 24), entry(277, 3, 1, 3), entry(278, 3, 1, 4), entry(279, 4, 1, 48);
    entry(282, 5, 1, data), entry(283, 5, 1, data + 8), entry(296, 3, 1, 2), entry(65000, 4, 1, 12345);
    u32(0);
    u32(72), u32(1), u32(72), u32(1), u16(8), u16(8), u16(8), u16(0);
    for (int i = 0; i < 16; ++i) tiff.insert(tiff.end(), {200, 10, 10});

    TempDir dir;
    for (const auto& [name, bytes] : {std::pair{"profil.png", png}, std::pair{"privat.tif", tiff}}) {
        const auto source = dir.write(name, bytes);
        const auto result = korvane_check({"--convert", (dir.path() / "ziel.jpg").string(), source.string()});
        EXPECT_EQ(result.err, "") << name;
        EXPECT_EQ(result.status, 0) << name << ": " << result.out;
    }
}

#endif

}  // namespace
}  // namespace korvane::test
