// korvane-check's library on a source that another program cuts short while it is read:
// exit 2 and the reason, for a check and for a conversion, and nothing written. POSIX
// only: the cut is made through the engine's system-call seam.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sstream>

#include "core/io/file_reader.hpp"
#include "core/texts/catalogue.hpp"
#include "cli/run.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_access.hpp"
#include "tests/write/system_call_faults.hpp"

namespace korvane::test {
namespace {

// Cut short, or rewritten in place at the same size (an editor saving over it), while it
// is read: for a check and for a conversion alike.
TEST(ChangingSource, ASourceChangedWhileItIsReadIsExitTwoAndWritesNothing) {
    TempDir dir;
    const auto source = dir.write("bild.jpg", JpegBuilder().jfif(1, 72, 72).sof(600, 400).sos().eoi().build());
    const auto target = dir.path() / "neu.jpg";
    const std::string reason = read_failure_text({ReadError::ChangedWhileReading, {}});
    for (const Call change : {Call::ReadTruncating, Call::ReadRewriting})
    for (const bool convert : {false, true}) {
        SCOPED_TRACE(std::string(change == Call::ReadTruncating ? "cut short" : "rewritten") +
                     (convert ? ", converted" : ", checked"));
        std::vector<Argument> arguments;
        if (convert) arguments = {{"--convert", "--convert"}, {target.string(), target}};
        arguments.push_back({source.string(), source});
        std::ostringstream out, err;
        ExitStatus status = all_pass;
        {
            const SystemCallFaults faults({change, 0, 1});
            status = run_korvane_check(arguments, out, err);
        }
        EXPECT_EQ(status, some_failed);
        EXPECT_EQ(err.str(), "korvane-check: " + source.string() + ": " + reason + "\n");
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"bild.jpg"});
        dir.write("bild.jpg", JpegBuilder().jfif(1, 72, 72).sof(600, 400).sos().eoi().build());
    }
}

// A large picture is analysed from two pieces, its headers and its end; another program
// cuts it short after the first.
ssize_t read_cutting_before_the_end(int fd, void* buffer, size_t size) {
    if (::lseek(fd, 0, SEEK_CUR) > 0) {
        const int opened = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_CLOEXEC);
        if (opened >= 0) {
            (void)!::ftruncate(opened, 1000);
            ::close(opened);
        }
    }
    return system_calls::real().read(fd, buffer, size);
}

TEST(ChangingSource, ALargeSourceCutShortBetweenTheAnalysisReadsIsExitTwo) {
    TempDir dir;
    PngBuilder png;
    png.ihdr(6000, 4000).phys(2835, 2835, 1);
    for (int i = 0; i < 128; ++i) png.chunk("IDAT", Bytes(8192, 0x78));
    const auto source = dir.write("gross.png", png.iend().build());
    for (const bool cut : {false, true}) {
        std::ostringstream out, err;
        ExitStatus status = all_pass;
        {
            const SystemCallFaults faults({});
            if (cut) system_calls::table().read = read_cutting_before_the_end;
            status = run_korvane_check({{source.string(), source}}, out, err);
        }
        if (!cut) {
            EXPECT_EQ(status, some_fall_short) << err.str();  // 72 DPI, read whole
            continue;
        }
        EXPECT_EQ(status, some_failed);
        EXPECT_EQ(err.str(), "korvane-check: " + source.string() + ": " +
                                 read_failure_text({ReadError::ChangedWhileReading, {}}) + "\n");
        EXPECT_EQ(out.str(), "");
    }
}

}  // namespace
}  // namespace korvane::test

#endif
