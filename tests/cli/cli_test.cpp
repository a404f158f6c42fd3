// korvane-check as a user meets it: files on disk, lines on its outputs, its exit status.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <zlib.h>

#include "core/texts/block_texts.hpp"
#include "core/texts/catalogue.hpp"
#include "core/version.hpp"
#include "core/io/file_reader.hpp"
#include "tests/support/process/run_process.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane::test {
namespace {

// The tests compare whole outputs, so these texts have to match the program's to the byte, umlauts
// included. The verdict is for the file as a whole: one axis below 300 DPI is enough for this one.
const std::string red = "Diese Datei hat keine Druckqualität";
const std::string green = "Diese Datei hat Druckqualität und kann so Verwendet werden";
// Follows the error line on standard error when the arguments are wrong. It ends in a newline
// because the expected texts append nothing after it.
const std::string usage =
    "Aufruf: korvane-check [--details] [--decode] DATEI...\n"
    "        korvane-check --convert ZIEL DATEI\n";

// Unit 1 makes both densities dots per inch. The scan header is followed directly by the end
// marker, with no image data between them: enough for a check of the headers, but reported as
// damaged under --decode.
Bytes jpeg(std::uint16_t w, std::uint16_t h, std::uint16_t x_dpi, std::uint16_t y_dpi) {
    return JpegBuilder().jfif(1, x_dpi, y_dpi).sof(w, h).sos().eoi().build();
}

// Each test runs the real executable as a child process on files in its own temporary folder, so
// standard output, standard error and the exit status are checked separately, as a shell would see
// them.
class KorvaneCheck : public ::testing::Test {
protected:
    // Returns the path as a string because it serves twice: as the argument and as part of the
    // expected output, where it has to appear unchanged.
    std::string write(std::string_view name, const Bytes& bytes) { return dir.write(name, bytes).string(); }
    ProcessResult run(const std::vector<std::string>& arguments) { return run_process(KORVANE_CHECK_EXE, arguments); }

    TempDir dir;      // the fixtures
};

TEST_F(KorvaneCheck, TheWorkedExamplesToTheLetter) {
    const auto a = write("a.jpg", jpeg(600, 400, 72, 72));
    const auto b = write("b.jpg", jpeg(900, 600, 300, 300));
    const auto c = write("c.jpg", jpeg(591, 118, 300, 300));
    // Each axis has its own density: the width reaches 300 DPI, the height has 150, and the file
    // falls short.
    const auto d = write("d.jpg", jpeg(600, 400, 300, 150));
    const auto result = run({a, b, c, d});
    // An empty line separates two blocks; none follows the last one.
    EXPECT_EQ(result.out,
              "Datei: " + a + "\n"
              "Bildbreite: 21.17 cm, 600 Pixel, 72 DPI\n"
              "Bildhöhe: 14.11 cm, 400 Pixel, 72 DPI\n" + red + "\n"
              "\n"
              "Datei: " + b + "\n"
              "Bildbreite: 7.62 cm, 900 Pixel, 300 DPI\n"
              "Bildhöhe: 5.08 cm, 600 Pixel, 300 DPI\n" + green + "\n"
              "\n"
              "Datei: " + c + "\n"
              "Bildbreite: 5.0 cm, 591 Pixel, 300 DPI\n"
              "Bildhöhe: 1.0 cm, 118 Pixel, 300 DPI\n" + green + "\n"
              "\n"
              "Datei: " + d + "\n"
              "Bildbreite: 5.08 cm, 600 Pixel, 300 DPI\n"
              "Bildhöhe: 6.77 cm, 400 Pixel, 150 DPI\n" + red + "\n");
    EXPECT_EQ(result.err, "");
    // A file that falls short gives 1, even with passing files before and after it. Status 2 is
    // kept for files that could not be checked and for wrong arguments.
    EXPECT_EQ(result.status, 1);
}

TEST_F(KorvaneCheck, ExitsZeroWhenEveryFilePasses) {
    // PNG counts pixels per metre in whole numbers, so 300 DPI cannot be stored exactly: 11811 *
    // 0.0254 = 299.9994. That has to show as 300 and pass.
    const auto png = write("300.png", PngBuilder().ihdr(600, 400).phys(11811, 11811, 1).idat().iend().build());
    const auto tif = write("300.tif", TiffBuilder(ByteOrder::Big).size(900, 600).resolution({300, 1}, {300, 1}, 2).build());
    const auto result = run({png, tif});
    EXPECT_EQ(result.out, "Datei: " + png + "\nBildbreite: 5.08 cm, 600 Pixel, 300 DPI\n"
                          "Bildhöhe: 3.39 cm, 400 Pixel, 300 DPI\n" + green + "\n\n"
                          "Datei: " + tif + "\nBildbreite: 7.62 cm, 900 Pixel, 300 DPI\n"
                          "Bildhöhe: 5.08 cm, 600 Pixel, 300 DPI\n" + green + "\n");
    EXPECT_EQ(result.status, 0);
}

TEST_F(KorvaneCheck, AFileThatFailsGetsOneLineOnStandardErrorOnly) {
    const auto good = write("good.jpg", jpeg(900, 600, 300, 300));
    const auto gif = write("bild.gif", gif_file(10, 10));
    const auto also = write("also.jpg", jpeg(900, 600, 300, 300));
    const auto result = run({good, gif, also});
    const std::string block_rest = "Bildbreite: 7.62 cm, 900 Pixel, 300 DPI\nBildhöhe: 5.08 cm, 600 Pixel, 300 DPI\n" + green + "\n";
    // The empty line stands between blocks that were printed, so the failed file in the middle
    // leaves no second gap.
    EXPECT_EQ(result.out, "Datei: " + good + "\n" + block_rest + "\nDatei: " + also + "\n" + block_rest);
    EXPECT_EQ(result.err, "korvane-check: " + gif + ": Die Datei gibt keine Auflösung an.\n");
    // One file that cannot be checked decides the status, although the files around it pass.
    EXPECT_EQ(result.status, 2);
}

TEST_F(KorvaneCheck, EveryReasonAFileCannotBeAnalysed) {
    const auto missing = (dir.path() / "fehlt.jpg").string();
    const auto folder = dir.path().string();
    const auto fifo = (dir.path() / "pipe").string();
    // Nobody opens this pipe for writing, so an ordinary blocking open for reading would wait
    // forever: a program that did not refuse it would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto empty = write("leer.jpg", {});
    const auto text = write("text.jpg", bytes_of("kein Bild\n"));
    const auto damaged = write("kaputt.jpg", JpegBuilder().jfif(1, 300, 300).segment_raw(0xC0, 400, Bytes(4, 0)).build());
    // No density at all and a density of zero are different reasons with different messages, hence
    // this file and the next.
    const auto none = write("ohne.png", PngBuilder().ihdr(6, 4).idat().iend().build());
    const auto zero = write("null.jpg", jpeg(6, 4, 0, 0));

    const auto result = run({missing, folder, fifo, empty, text, damaged, none, zero});
    const std::string not_an_image = "Die Datei ist kein Bild, das Korvane lesen kann (JPEG, PNG, TIFF, BMP, WebP, GIF).";
    // One line for each file in the order of the arguments: a failure does not stop the files
    // after it.
    EXPECT_EQ(result.err,
              "korvane-check: " + missing + ": Die Datei wurde nicht gefunden.\n"
              "korvane-check: " + folder + ": Das ist ein Ordner, keine Datei.\n"
              "korvane-check: " + fifo + ": Das ist keine gewöhnliche Datei, sondern ein Gerät oder eine Pipe.\n"
              "korvane-check: " + empty + ": " + not_an_image + "\n"
              "korvane-check: " + text + ": " + not_an_image + "\n"
              "korvane-check: " + damaged + ": Die Datei ist beschädigt.\n"
              "korvane-check: " + none + ": Die Datei gibt keine Auflösung an.\n"
              "korvane-check: " + zero + ": Die Datei gibt eine Auflösung von 0 DPI an.\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 2);
}

TEST_F(KorvaneCheck, AFileThatCannotBeOpenedGetsTheSystemsReason) {
    // A path through a regular file: refused for root as for anyone (CI runs as root,
    // to whom permission bits mean nothing).
    const auto file = write("bild.jpg", jpeg(6, 4, 300, 300));
    // The lookup fails with ENOTDIR, not ENOENT, so the message is the general one with the
    // system's reason and not "nicht gefunden".
    const auto through = file + "/bild.jpg";
    const auto result = run({through});
    // The reason is worded by strerror in this process, so the child has to run with the same
    // message language for the texts to agree.
    EXPECT_EQ(result.err, "korvane-check: " + through + ": Die Datei konnte nicht geöffnet werden: " +
                              std::strerror(ENOTDIR) + ".\n");
    EXPECT_EQ(result.status, 2);
}

// The three fields of the JPEG disagree on purpose: the block follows Exif with 72 DPI, while JFIF
// and Photoshop say 300. Photoshop's value is 16.16 fixed point, so 300 << 16 is listed as
// 19660800/65536.
TEST_F(KorvaneCheck, DetailsListEveryFieldUnderItsBlock) {
    const auto file = write("drei.jpg", JpegBuilder()
                                            .jfif(1, 300, 300)
                                            .exif(TiffBuilder(ByteOrder::Little).resolution({72, 1}, {72, 1}, 2).build())
                                            .photoshop(300 << 16, 300 << 16)
                                            .sof(600, 400)
                                            .sos()
                                            .eoi()
                                            .build());
    // One pixel per metre less than 11811 is already too little: 11810 * 0.0254 = 299.974, shown
    // with its decimals so that the verdict is understandable beside a height of 300.
    const auto png = write("meter.png", PngBuilder().ihdr(600, 400).phys(11810, 11811, 1).idat().iend().build());
    const auto result = run({"--details", file, png});
    EXPECT_EQ(result.out, "Datei: " + file + "\n"
                          "Bildbreite: 21.17 cm, 600 Pixel, 72 DPI\n"
                          "Bildhöhe: 14.11 cm, 400 Pixel, 72 DPI\n" + red + "\n"
                          "JFIF: 300 x 300 pro Zoll = 300 x 300 DPI\n"
                          "Exif: 72/1 x 72/1 pro Zoll = 72 x 72 DPI\n"
                          "Photoshop: 19660800/65536 x 19660800/65536 pro Zoll = 300 x 300 DPI\n"
                          "\n"
                          "Datei: " + png + "\n"
                          "Bildbreite: 5.08 cm, 600 Pixel, 299.974 DPI\n"
                          "Bildhöhe: 3.39 cm, 400 Pixel, 300 DPI\n" + red + "\n"
                          "PNG pHYs: 11810 x 11811 pro Meter = 299.974 x 300 DPI\n");
    EXPECT_EQ(result.status, 1);
}

// --decode reads the image data too: a JPEG or PNG whose headers are sound but whose data
// do not decode is reported as a file that could not be checked; without it, only the
// headers count.
TEST_F(KorvaneCheck, DecodeReportsImageDataThatDoNotDecode) {
    // Four rows, each a filter byte and 12 bytes for four pixels of three bytes: 52 zeros.
    Bytes rows(4 * (1 + 12), 0);
    Bytes stream(compressBound(static_cast<uLong>(rows.size())));
    // In and out: compress takes the room in the buffer from it and leaves the length it really
    // wrote.
    uLongf size = static_cast<uLongf>(stream.size());
    compress(stream.data(), &size, rows.data(), static_cast<uLong>(rows.size()));
    // Without this cut the last byte would be unused room in the buffer, and the flip below would
    // miss the checksum.
    stream.resize(size);
    // Has to be built before the flip, since both pictures take their data from the same stream.
    const Bytes png_300 = PngBuilder().ihdr(4, 4).phys(11811, 11811, 1).chunk("IDAT", stream).iend().build();
    // For 52 zero bytes the checksum is 00 34 00 01; the flip turns its last byte into 00. The
    // compressed data still unpack to the right rows, so just the comparison of the checksum can
    // reveal the damage.
    stream.back() ^= 1;  // the Adler-32
    const Bytes broken_png = PngBuilder().ihdr(4, 4).phys(11811, 11811, 1).chunk("IDAT", stream).iend().build();
    const auto good_jpeg = write("gut.jpg", JpegBuilder().jfif(1, 300, 300).sof(900, 600).decodable_scan().eoi().build());
    const auto good_png = write("gut.png", png_300);
    const auto bad_png = write("kaputt.png", broken_png);
    const auto bad_jpeg = write("kaputt.jpg", jpeg(900, 600, 300, 300));  // its scan has no tables

    // The counterpart to the run below: the same two files pass at 300 DPI as long as their image
    // data are not read.
    const auto headers_only = run({bad_png, bad_jpeg});
    EXPECT_EQ(headers_only.err, "");
    EXPECT_EQ(headers_only.status, 0);

    // Good and bad files alternate, so a failed decode must not affect the file after it.
    const auto decoded = run({"--decode", good_jpeg, bad_png, good_png, bad_jpeg});
    const std::string damaged = ": Die Bilddaten der Datei sind beschädigt und lassen sich nicht fehlerfrei lesen.\n";
    EXPECT_EQ(decoded.err, "korvane-check: " + bad_png + damaged + "korvane-check: " + bad_jpeg + damaged);
    EXPECT_NE(decoded.out.find("Datei: " + good_jpeg + "\n"), std::string::npos);
    EXPECT_NE(decoded.out.find("Datei: " + good_png + "\n"), std::string::npos);
    // Both damaged files have this word in their names, so one search covers them: neither may get
    // a block.
    EXPECT_EQ(decoded.out.find("kaputt"), std::string::npos);
    EXPECT_EQ(decoded.status, 2);
}

TEST_F(KorvaneCheck, ThePathIsShownAsGiven) {
    const auto file = write("Größe 1 ä.jpg", jpeg(900, 600, 300, 300));
    const auto dashed = write("-x.jpg", jpeg(900, 600, 300, 300));
    // The "--" is neither a file nor an unknown option; taken as either, it would make the status
    // 2.
    const auto result = run({file, "--", dashed});
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "Datei: " + file);
    EXPECT_NE(result.out.find("\nDatei: " + dashed + "\n"), std::string::npos);
    EXPECT_EQ(result.status, 0);
}

TEST_F(KorvaneCheck, Version) {
    const auto result = run({"--version"});
    EXPECT_EQ(result.out, "korvane-check " + std::string(version()) + "\n");
    // Pins the number itself, which the comparison with version() cannot do; a new version has to
    // be entered here too.
    EXPECT_EQ(result.out, "korvane-check 0.7\n");
    EXPECT_EQ(result.status, 0);
}

TEST_F(KorvaneCheck, Help) {
    const auto result = run({"--help"});
    // Searching backwards from position 0 can match at the start alone, so this means "begins
    // with".
    EXPECT_EQ(result.out.rfind("Aufruf: korvane-check [--details] [--decode] DATEI...\n", 0), 0u);
    EXPECT_NE(result.out.find("--details"), std::string::npos);
    EXPECT_NE(result.out.find("Exit-Status"), std::string::npos);
    // Help that was asked for goes to standard output with status 0; the usage after wrong
    // arguments goes to standard error with status 2.
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

TEST_F(KorvaneCheck, WrongArgumentsExitTwo) {
    const auto none = run({});
    EXPECT_EQ(none.err, "korvane-check: keine Datei angegeben\n" + usage);
    EXPECT_EQ(none.status, 2);
    // An option alone is not a file, so this fails like the empty call.
    const auto only_details = run({"--details"});
    EXPECT_EQ(only_details.status, 2);
    const auto file = write("a.jpg", jpeg(9, 9, 300, 300));
    const auto unknown = run({"--bunt", file});
    EXPECT_EQ(unknown.err, "korvane-check: unbekannte Option „--bunt“\n" + usage);
    // The file beside the unknown option is sound and would pass, yet gets no block: the arguments
    // are refused before a file is checked.
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.status, 2);
}

TEST_F(KorvaneCheck, AFileAboveTheSizeCapIsRefusedBeforeItIsRead) {
    // The file is read whole (a mapping would crash on a file cut short meanwhile), so
    // one above the cap must be refused from its size alone.
    const auto big = write("gross.png", PngBuilder().ihdr(20000, 20000).phys(11811, 11811, 1).idat().build());
    // One byte more than 2 GiB.
    std::filesystem::resize_file(big, (std::uintmax_t{2} << 30) + 1);  // sparse: nothing written
    const auto result = run({big});
    EXPECT_EQ(result.err, "korvane-check: " + big + ": " + read_failure_text({ReadError::TooLarge, {}}) + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 2);
    // The limit is 64 MiB, given in KiB. Reading the file first and refusing it afterwards would
    // give the same message and status, but take over 2 GiB of memory.
    EXPECT_LT(result.peak_rss_kib, 64 * 1024);
}

}  // namespace
}  // namespace korvane::test
