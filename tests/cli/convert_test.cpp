// korvane-check --convert OUT FILE as a user meets it: what it prints, how it ends, and
// that a refused conversion writes nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/conversion/read_back_check.hpp"
#include "tests/support/process/run_process.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane::test {
namespace {

// The line that closes the printed block. It is compared byte for byte, so its case and its UTF-8
// umlaut count.
const std::string green = "Diese Datei hat Druckqualität und kann so Verwendet werden";

// A file that cannot be opened yields empty bytes and no exception, because the stream's iterator
// then equals the end at once. A missing file thus fails the comparison that follows instead of
// stopping the test run.
Bytes read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// GoogleTest builds a new fixture for each test, so each one has its own folder and one test's
// files cannot be found by the next.
class KorvaneCheckConvert : public ::testing::Test {
protected:
    std::string write(std::string_view name, const Bytes& bytes) { return dir.write(name, bytes).string(); }
    std::string in_dir(std::string_view name) { return (dir.path() / name).string(); }
    ProcessResult run(const std::vector<std::string>& arguments) { return run_process(KORVANE_CHECK_EXE, arguments); }

    // A JPEG as far as the lossless path needs: headers, a scan, EOI.
    const Bytes jpeg72 = JpegBuilder().jfif(1, 72, 72).sof(600, 400).decodable_scan().eoi().build();
    TempDir dir;
};

TEST_F(KorvaneCheckConvert, PrintsTheWrittenFilesBlock) {
    const auto source = write("a.jpg", jpeg72);
    const auto target = in_dir("a 300.jpg");
    const auto result = run({"--convert", target, source});
    // At 300 DPI, 600 pixels are 2 inches or 5.08 cm, and 400 pixels are 3.39 cm after rounding.
    // The source's 72 DPI would give 21.17 cm for the width, so these numbers prove that the block
    // describes the target.
    EXPECT_EQ(result.out, "Datei: " + target + "\nBildbreite: 5.08 cm, 600 Pixel, 300 DPI\n"
                          "Bildhöhe: 3.39 cm, 400 Pixel, 300 DPI\n" + green + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(declares_300dpi(read_bytes(target), 600, 400));
    EXPECT_EQ(read_bytes(source), jpeg72);
}

TEST_F(KorvaneCheckConvert, MayReplaceTheSourceItself) {
    const auto source = write("a.jpg", jpeg72);
    const auto result = run({"--convert", source, source});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(declares_300dpi(read_bytes(source), 600, 400));
    // One entry means that only the picture itself is left: a temporary file beside it would make
    // this 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

#ifndef _WIN32
// As `cp` makes a copy: a private picture's new file is private too.
TEST_F(KorvaneCheckConvert, ANewFileGetsTheSourcesPermissionBits) {
    const auto source = write("privat.jpg", jpeg72);
    std::filesystem::permissions(source, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto target = in_dir("privat 300.jpg");
    // An ASSERT, since the permissions of a target that was never written would say nothing.
    ASSERT_EQ(run({"--convert", target, source}).status, 0);
    EXPECT_EQ(std::filesystem::status(target).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}
#endif

// One row per cause of refusal. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct Refusal {
    const char* name;
    const char* target;  // in the test folder
    bool damaged_source;
    const char* reason_part;

    friend void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class RefusedConversion : public KorvaneCheckConvert, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedConversion, WritesNothingAndSaysWhyOnOneLine) {
    const Refusal& refusal = GetParam();
    // Cut before EOI: the scan data end early.
    const Bytes source_bytes = refusal.damaged_source ? cut_to(jpeg72, jpeg72.size() - 2) : jpeg72;
    const auto source = write("a.jpg", source_bytes);
    const auto target = in_dir(refusal.target);
    const auto result = run({"--convert", target, source});
    EXPECT_EQ(result.out, "");
    // rfind with position 0 matches only at the start. The line names the target even when the
    // damaged source is the cause.
    EXPECT_EQ(result.err.rfind("korvane-check: " + target + ": ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(refusal.reason_part), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_EQ(result.status, 2);
    EXPECT_FALSE(std::filesystem::exists(target));
}

// In the first row the target ends in .gif, so the .jpg looked for cannot come from the target's
// own name.
INSTANTIATE_TEST_SUITE_P(Convert, RefusedConversion,
                         ::testing::Values(Refusal{"UnknownExtension", "a.gif", false, ".jpg"},
                                           Refusal{"SourceEndsEarly", "b.jpg", true, "unvollständig"},
                                           Refusal{"FolderMissing", "fehlt/b.jpg", false, "nicht angelegt"}),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef KORVANE_CORE_CODECS
TEST_F(KorvaneCheckConvert, WithoutCodecsRefusesToChangeTheFormat) {
    const auto source = write("a.jpg", jpeg72);
    const auto result = run({"--convert", in_dir("b.png"), source});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("nur JPEG in JPEG"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(in_dir("b.png")));
}
#endif

TEST_F(KorvaneCheckConvert, WrongArgumentsExitTwo) {
    const auto source = write("a.jpg", jpeg72);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--convert"}, {"--convert", in_dir("b.jpg")},
          {"--convert", in_dir("b.jpg"), source, source}, {"--convert", in_dir("b.jpg"), "--convert", in_dir("c.jpg"), source}}) {
        const auto result = run(arguments);
        // The sizes are 1, 2, 4 and 5, so the number printed on failure tells which case it was:
        // no target, no file, two files, or --convert twice.
        EXPECT_EQ(result.status, 2) << arguments.size();
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(std::filesystem::exists(in_dir("b.jpg")));
    }
}

}  // namespace
}  // namespace korvane::test
