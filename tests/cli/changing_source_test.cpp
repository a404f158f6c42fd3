// korvane-check's library on a source that another program cuts short while it is read:
// exit 2 and the reason, for a check and for a conversion, and nothing written. POSIX
// only: the cut is made through the engine's system-call seam.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <sstream>

#include "check/core/write/file_reader.hpp"
#include "cli/run.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_access.hpp"
#include "tests/write/system_call_faults.hpp"

namespace korvane::test {
namespace {

TEST(ChangingSource, ASourceCutShortWhileItIsReadIsExitTwoAndWritesNothing) {
    TempDir dir;
    const auto source = dir.write("bild.jpg", JpegBuilder().jfif(1, 72, 72).sof(600, 400).sos().eoi().build());
    const auto target = dir.path() / "neu.jpg";
    const std::string reason = read_failure_text({ReadError::ChangedWhileReading, {}});
    for (const bool convert : {false, true}) {
        std::vector<Argument> arguments;
        if (convert) arguments = {{"--convert", "--convert"}, {target.string(), target}};
        arguments.push_back({source.string(), source});
        std::ostringstream out, err;
        ExitStatus status = all_pass;
        {
            const SystemCallFaults faults({Call::ReadTruncating, 0, 1});
            status = run_korvane_check(arguments, out, err);
        }
        EXPECT_EQ(status, some_failed);
        EXPECT_EQ(err.str(), "korvane-check: " + source.string() + ": " + reason + "\n");
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"bild.jpg"});
        dir.write("bild.jpg", JpegBuilder().jfif(1, 72, 72).sof(600, 400).sos().eoi().build());
    }
}

}  // namespace
}  // namespace korvane::test

#endif
