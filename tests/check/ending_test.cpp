// The close box during a conversion ends the program at once, as the real main() does
// it, and the target stays as it was with no temporary file beside it.

#include <gtest/gtest.h>

#include "tests/check/pictures.hpp"
#include "tests/support/process/run_process.hpp"
#include "tests/write/file_access.hpp"

namespace korvane::test {
namespace {

TEST(EndingDuringTheWork, TheProgramEndsAtOnceAndLeavesTheTargetAsItWas) {
    TempDir dir;
    const auto source = dir.write("bild.bmp", encodedPicture(600, 400, "bmp"));
    const Bytes old_target = bytes_of("the target as it was");
    const auto target = dir.write("ziel.jpg", old_target);

    // The decoder never finishes: only an ending that does not wait for it returns.
    const ProcessResult ended = run_process(KORVANE_ENDING_CHILD, {source.string(), target.string()});
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(read_file(target), old_target);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"bild.bmp", "ziel.jpg"}));
}

}  // namespace
}  // namespace korvane::test
