// The hostile table through the engine: the analysis of the bytes and both conversions.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include "core/conversion/conversion.hpp"
#include "core/conversion/read_back_check.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/hostile/file_bytes.hpp"
#include "tests/hostile/folder_listing.hpp"
#include "tests/hostile/hostile_files.hpp"

namespace korvane::test {
namespace {

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Converting to `extension` gives `expected`: written and declaring 300 x 300 at the
// source's size, or refused with that reason and nothing left in the folder.
void expect_conversion(const HostileFile& row, const std::string& extension, std::optional<ConversionError> expected) {
    SCOPED_TRACE("to " + extension);
    TempDir dir;
    const auto target = dir.path() / ("out" + extension);
    const long rss_before = peak_rss_kib();
    const auto failure = convert_to_300dpi(row.bytes, target);
    // A decode refused before allocating leaves the peak where it was; 1 GiB would show.
    EXPECT_LT(peak_rss_kib() - rss_before, 256 * 1024) << "the conversion allocated what the file claims";
    if (expected) {
        ASSERT_TRUE(failure.has_value()) << "written, but should be refused";
        EXPECT_EQ(failure->error, *expected);
        EXPECT_TRUE(folder_listing(dir.path()).empty());
        return;
    }
    ASSERT_FALSE(failure.has_value()) << "refused: " << conversion_failure_text(*failure);
    const auto source = std::get<Analysis>(analyse_bytes(row.bytes));
    EXPECT_TRUE(declares_300dpi(read_bytes(target), source.info.width, source.info.height));
    EXPECT_EQ(folder_listing(dir.path()), std::set<std::string>{"out" + extension});
}

class HostileEngine : public ::testing::TestWithParam<HostileFile> {};

TEST_P(HostileEngine, AnalysisGivesTheExpectedAnswer) {
    const HostileFile& row = GetParam();
    const auto result = analyse_bytes(row.bytes);
    if (row.analysis) {
        ASSERT_TRUE(std::holds_alternative<Failure>(result)) << "analysed, but should fail";
        EXPECT_EQ(std::get<Failure>(result), *row.analysis);
    } else {
        ASSERT_TRUE(std::holds_alternative<Analysis>(result)) << "failed: " << int(std::get<Failure>(result));
        EXPECT_EQ(std::get<Analysis>(result).falls_short, row.falls_short);
    }
}

TEST_P(HostileEngine, ConversionsGiveTheExpectedAnswer) {
    const HostileFile& row = GetParam();
    if (row.analysis) {
        // A file that cannot be analysed is never offered for conversion; given anyway,
        // it must be refused.
        for (const std::string extension : {".jpg", ".png"}) {
            TempDir dir;
            EXPECT_TRUE(convert_to_300dpi(row.bytes, dir.path() / ("out" + extension)).has_value()) << extension;
            EXPECT_TRUE(folder_listing(dir.path()).empty()) << extension;
        }
        return;
    }
    expect_conversion(row, ".jpg", row.to_jpeg);
    expect_conversion(row, ".png", row.to_png);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileEngine, ::testing::ValuesIn(regular_rows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korvane::test
