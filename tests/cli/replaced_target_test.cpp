// korvane-check --convert's exit status once the target has been replaced: 0 or 1
// whatever happens after (the written file cannot be read again to be shown, its folder
// cannot be flushed), each with a line of its own; 2 only when nothing was written.
// POSIX only: the faults are made through the engine's system-call seam.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <sstream>
#include <system_error>

#include "core/texts/catalogue.hpp"
#include "core/io/file_reader.hpp"
#include "core/conversion/read_back_check.hpp"
#include "cli/run.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_access.hpp"
#include "tests/write/system_call_faults.hpp"

namespace korvane::test {
namespace {

std::string line(const std::string& target, const std::string& text) { return "korvane-check: " + target + ": " + text + "\n"; }

// The target's path is known only in the test, so the rows give the lines about it
// without its name, and the test puts the name in front.
struct TextRow {
    const char* name;
    Fault fault;
    ExitStatus status;
    bool replaced, block_shown;
    std::vector<std::string> texts;  // each a line about the target, in order
};

void PrintTo(const TextRow& row, std::ostream* out) { *out << row.name; }

class ReplacedTargetStatus : public ::testing::TestWithParam<TextRow> {};

TEST_P(ReplacedTargetStatus, IsZeroOrOneOnceReplacedAndTwoOnlyWhenNothingWasWritten) {
    const TextRow& row = GetParam();
    TempDir dir;
    const auto source = dir.write("bild.jpg", JpegBuilder().jfif(1, 72, 72).sof(600, 400).decodable_scan().eoi().build());
    const auto target = dir.write("neu.jpg", bytes_of("the old picture"));
    std::ostringstream out, err;
    ExitStatus status = some_failed;
    {
        const SystemCallFaults faults(row.fault);
        status = run_korvane_check({{"--convert", "--convert"}, {target.string(), target}, {source.string(), source}},
                                   out, err);
    }
    std::string expected_err;
    for (const auto& text : row.texts) expected_err += line(target.string(), text);
    EXPECT_EQ(status, row.status);
    EXPECT_EQ(declares_300dpi(read_file(target), 600, 400), row.replaced);
    EXPECT_EQ(out.str().rfind("Datei: " + target.string(), 0) == 0, row.block_shown) << out.str();
    EXPECT_EQ(err.str(), expected_err);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"bild.jpg", "neu.jpg"})) << "a temporary was left";
}

const std::string flush_failed = conversion_failure_text({ConversionError::FolderNotFlushed, std::error_code(EIO, std::generic_category())});

INSTANTIATE_TEST_SUITE_P(
    Table, ReplacedTargetStatus,
    ::testing::Values(
        TextRow{"Shown", {}, all_pass, true, true, {}},
        // The source is the first file opened to be read, then again for the check of its
        // image data, the written target the third.
        TextRow{"ReadAgainFails",
                {Call::ReadOpen, EACCES, 2},
                all_pass,
                true,
                false,
                {read_failure_text({ReadError::CannotOpen, std::error_code(EACCES, std::generic_category())}),
                 "ist geschrieben und wurde vor dem Ersetzen als 300 x 300 DPI geprüft; nur das erneute Lesen zur "
                 "Anzeige schlug fehl"}},
        TextRow{"FolderNotFlushed", {Call::FolderFsync, EIO, 0}, all_pass, true, true, {flush_failed}},
        TextRow{"NothingWritten",
                {Call::Rename, EROFS, 0},
                some_failed,
                false,
                false,
                {conversion_failure_text({ConversionError::CannotReplace, std::error_code(EROFS, std::generic_category())})}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane::test

#endif
