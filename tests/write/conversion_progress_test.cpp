// The progress hook of a conversion: it hears how far the work has come, and stopping
// it at any report leaves the target as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/conversion/conversion.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_access.hpp"

namespace korvane::test {
namespace {

Bytes jpeg_at_72dpi() { return JpegBuilder().jfif(1, 72, 72).sof(8, 8).decodable_scan().eoi().build(); }

TEST(ConversionProgress, ReportsFromStartToEndInOrder) {
    TempDir dir;
    std::vector<std::pair<ConversionStep, double>> seen;
    const ConversionProgress record = [&](ConversionStep step, double done) {
        seen.emplace_back(step, done);
        return true;
    };
    ASSERT_EQ(convert_to_300dpi(jpeg_at_72dpi(), dir.path() / "neu.jpg", {}, record), std::nullopt);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), std::make_pair(ConversionStep::Converting, 0.0));
    EXPECT_EQ(seen.back(), std::make_pair(ConversionStep::Checking, 1.0));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// Every report but the last (which comes after the file is in place) may stop the work:
// stopping at the n-th report writes nothing, and an existing target keeps its bytes.
TEST(ConversionProgress, StoppingAtAnyReportBeforeTheEndWritesNothing) {
    TempDir counting;
    std::size_t reports = 0;
    ASSERT_EQ(convert_to_300dpi(jpeg_at_72dpi(), counting.path() / "a.jpg", {},
                                [&](ConversionStep, double) { return ++reports, true; }),
              std::nullopt);
    for (std::size_t stop_at = 1; stop_at < reports; ++stop_at) {
        TempDir dir;
        const auto target = dir.write("alt.jpg", bytes_of("old bytes"));
        std::size_t calls = 0;
        const auto failure =
            convert_to_300dpi(jpeg_at_72dpi(), target, {}, [&](ConversionStep, double) { return ++calls < stop_at; });
        ASSERT_TRUE(failure.has_value()) << "stopped at report " << stop_at;
        EXPECT_EQ(failure->error, ConversionError::Cancelled);
        EXPECT_EQ(read_file(target), bytes_of("old bytes"));
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"alt.jpg"});
    }
}

TEST(ConversionProgress, CancelledHasItsOwnGermanSentence) {
    EXPECT_EQ(conversion_failure_text({ConversionError::Cancelled, {}}),
              "Die Umwandlung wurde abgebrochen; es wurde nichts geschrieben.");
}

}  // namespace
}  // namespace korvane::test
