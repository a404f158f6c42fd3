// Reading a chosen file in pieces, so that the progress window can say how far the read
// has come and "Abbrechen" is heard before the whole file is in.

#include <gtest/gtest.h>

#include <vector>

#include "check/file_bytes.hpp"
#include "tests/check/window_fixture.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane::test {
namespace {

// Checks the reading of a file in pieces, with a callback that hears the fraction read and can
// stop the work. Both tests read these 10 MiB, enough for several pieces. The XOR with i >> 11
// makes neighbouring 2 KiB stretches differ: byte 0 is 0, byte 2048 is 1.
Bytes largeContents() {
    Bytes bytes(std::size_t{10} << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i ^ (i >> 11));
    return bytes;
}

TEST(ReadFileBytes, ReportsHowFarItHasComeAndReadsTheWholeFile) {
    TempDir dir;
    const Bytes contents = largeContents();
    const QString path = qpath(dir.write("gross.png", contents));
    std::vector<double> reported;
    const auto read = read_file_bytes(path, [&](double fraction) {
        reported.push_back(fraction);
        return true;
    });
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(read));
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(read), contents);
    ASSERT_GE(reported.size(), 2U) << "a large file is read in several pieces";
    EXPECT_EQ(reported.front(), 0.0);
    // Strictly rising and below 1.0: no fraction is reported twice, and the end is told by the
    // return, not by a last call.
    for (std::size_t i = 1; i < reported.size(); ++i) {
        EXPECT_GT(reported[i], reported[i - 1]);
        EXPECT_LT(reported[i], 1.0);
    }
}

TEST(ReadFileBytes, StopsWhenTheProgressSaysSo) {
    TempDir dir;
    const QString path = qpath(dir.write("gross.png", largeContents()));
    int asked = 0;
    const auto read = read_file_bytes(path, [&](double fraction) { return ++asked, fraction < 0.3; });
    ASSERT_TRUE(std::holds_alternative<FileReadError>(read));
    const FileReadError& error = std::get<FileReadError>(read);
    EXPECT_TRUE(error.stopped);
    EXPECT_TRUE(error.reason.isEmpty()) << "a cancel is nothing to tell the user about";
    // At most three calls before 0.3 is reached, so the first pieces must average 1.5 MiB or more:
    // 0, 0.15, 0.3.
    EXPECT_LT(asked, 4);
}

}  // namespace
}  // namespace korvane::test
