// The close box and "Datei" -> "Exit" during a conversion end the program, as the real
// main() ends it, with status 0: the conversion stops at its next report, and the target
// stays as it was with no temporary file beside it.

#include <gtest/gtest.h>

#include "tests/check/pictures.hpp"
#include "tests/support/process/run_process.hpp"
#include "tests/write/file_access.hpp"

namespace korvane::test {
namespace {

TEST(EndingDuringTheWork, TheProgramEndsWithSuccessAndLeavesTheTargetAsItWas) {
    for (const char* how : {"close", "exit"}) {
        TempDir dir;
        const auto source = dir.write("bild.bmp", encodedPicture(600, 400, "bmp"));
        const Bytes old_target = bytes_of("the target as it was");
        const auto target = dir.write("ziel.jpg", old_target);

        const ProcessResult ended = run_process(KORVANE_ENDING_CHILD, {source.string(), target.string(), how});
        EXPECT_EQ(ended.status, 0) << how << ": " << ended.err;
        EXPECT_EQ(read_file(target), old_target) << how;
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"bild.bmp", "ziel.jpg"})) << how;
    }
}

}  // namespace
}  // namespace korvane::test
