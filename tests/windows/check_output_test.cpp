// korvane-check.exe as a Windows user meets it: started with UTF-16 arguments naming
// files the ANSI code page cannot spell, printing UTF-8 lines that end in CR LF.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/measure/analysis.hpp"
#include "core/texts/block_texts.hpp"
#include "core/conversion/read_back_check.hpp"
#include "tests/windows/child_process.hpp"
#include "tests/windows/scratch_folder.hpp"
#include "tests/windows/umlaut_fixtures.hpp"

namespace korvane::windows_test {
namespace {

const std::filesystem::path check_exe = KORVANE_CHECK_EXE;

ChildResult run_check(const std::vector<std::wstring>& arguments, const std::filesystem::path& folder) {
    return run_child(check_exe, arguments, folder);
}

// Splits on CR LF; a lone LF or CR stays inside its line, where a comparison shows it.
std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The four lines the engine makes for `bytes` shown under `shown_path`.
std::vector<std::string> block_for(const test::Bytes& bytes, const std::string& shown_path) {
    const auto analysed = analyse_bytes(bytes);
    const auto& analysis = std::get<Analysis>(analysed);
    return {path_line(shown_path), width_line(analysis), height_line(analysis), verdict_text(analysis)};
}

void write_fixture(const ScratchFolder& folder, const UmlautFixture& fixture) {
    write_bytes_wide(folder.path() / fixture.name, std::string(fixture.bytes.begin(), fixture.bytes.end()));
}

TEST(CheckOutput, AnalysesAFileNamedByItsWideAbsolutePath) {
    ScratchFolder folder;
    const auto& fixture = jpeg_72dpi_fixture();
    write_fixture(folder, fixture);
    const auto file = folder.path() / fixture.name;

    const auto result = run_check({file.wstring()}, folder.path());

    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 1u) << "a 72 DPI file falls short";
    EXPECT_EQ(crlf_lines(result.out), block_for(fixture.bytes, utf8(file.wstring())));
}

TEST(CheckOutput, NamesAnUnreadableFileAsItWasGiven) {
    ScratchFolder folder;
    const std::wstring missing = kGermanName + L" fehlt.jpg";

    const auto result = run_check({missing}, folder.path());

    EXPECT_EQ(result.exit_code, 2u);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("korvane-check: " + utf8(missing) + ": ", 0), 0u) << result.err;
}

// Every line on either stream ends in CR LF: no bare LF from a binary write, no CR CR LF
// from a "\r\n" written in text mode.
TEST(CheckOutput, EveryLineEndsInCrLf) {
    ScratchFolder folder;
    std::vector<std::wstring> names{L"--details"};
    for (const auto& fixture : umlaut_fixtures()) {
        write_fixture(folder, fixture);
        names.push_back(fixture.name);
    }

    const auto result = run_check(names, folder.path());

    ASSERT_FALSE(result.out.empty());
    ASSERT_FALSE(result.err.empty()) << "one fixture is no image";
    for (const std::string* stream : {&result.out, &result.err}) {
        std::size_t line_feeds = 0;
        for (std::size_t i = 0; i < stream->size(); ++i) {
            if ((*stream)[i] == '\n') {
                ++line_feeds;
                EXPECT_TRUE(i > 0 && (*stream)[i - 1] == '\r') << "bare LF at byte " << i;
                EXPECT_FALSE(i > 1 && (*stream)[i - 2] == '\r') << "CR CR LF at byte " << i;
            } else if ((*stream)[i] == '\r') {
                EXPECT_TRUE(i + 1 < stream->size() && (*stream)[i + 1] == '\n') << "bare CR at byte " << i;
            }
        }
        EXPECT_GT(line_feeds, 0u);
        EXPECT_EQ(stream->back(), '\n');
    }
}

// Conversion to a new wide name and over the source itself (ReplaceFileW on the file
// that was just read).
struct ConversionCase {
    const char* name;
    bool over_the_source;

    // The row's name, not its bytes, in test names and failure messages.
    friend void PrintTo(const ConversionCase& row, std::ostream* out) { *out << row.name; }
};

class CheckConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(CheckConversion, WritesThe300DpiFileUnderItsExactName) {
    ScratchFolder folder;
    const auto& fixture = jpeg_72dpi_fixture();
    write_fixture(folder, fixture);
    const std::wstring output = GetParam().over_the_source ? fixture.name : L"Ausgabe 300 dpi " + fixture.name;

    const auto result = run_check({L"--convert", output, fixture.name}, folder.path());

    EXPECT_EQ(result.exit_code, 0u) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string written = read_bytes_wide(folder.path() / output);
    const test::Bytes written_bytes(written.begin(), written.end());
    EXPECT_TRUE(declares_300dpi(written_bytes, 600, 400));
    EXPECT_EQ(crlf_lines(result.out), block_for(written_bytes, utf8(output)));

    std::vector<std::wstring> expected_names{fixture.name};
    if (!GetParam().over_the_source) expected_names.push_back(output);
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(folder.names(), expected_names) << "no temporary left, no name changed";
}

INSTANTIATE_TEST_SUITE_P(Windows, CheckConversion,
                         testing::Values(ConversionCase{"ToANewFile", false}, ConversionCase{"OverTheSource", true}),
                         [](const testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

}  // namespace
}  // namespace korvane::windows_test
