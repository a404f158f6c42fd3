// The engine's parallel work on a system that gives it no thread, or fewer CPUs than the
// machine has: the same bytes, never an abort.

#include <gtest/gtest.h>

#include <thread>

#ifndef _WIN32
#include <sched.h>
#endif

#include "core/conversion/conversion.hpp"
#include "core/io/crc32.hpp"
#include "core/io/worker_threads.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_access.hpp"
#include "tests/write/picture_rows.hpp"

namespace korvane::test {
namespace {

// Every thread the engine starts meanwhile is refused, as under a process limit.
class NoThreadToSpare {
public:
    NoThreadToSpare() { worker_threads::refuse_for_tests = true; }
    ~NoThreadToSpare() { worker_threads::refuse_for_tests = false; }
    NoThreadToSpare(const NoThreadToSpare&) = delete;
    NoThreadToSpare& operator=(const NoThreadToSpare&) = delete;
};

TEST(NoThreadToSpare, TheCrcOfLargeDataIsTheSameOnTheCallersThread) {
    Bytes data(40 * 1024 * 1024 + 5);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 13));
    const std::uint32_t with_threads = crc32(data);
    std::uint32_t without = 0;
    {
        const NoThreadToSpare refused;
        without = crc32(data);
    }
    EXPECT_EQ(without, with_threads);
}

#ifdef KORVANE_CORE_CODECS
// Both encoders split the picture into strips or bands for their workers; refused every
// worker, they encode each on the caller's thread and write the very same file.
TEST(NoThreadToSpare, BothEncodersWriteTheSameFileOnTheCallersThread) {
    const Bytes source = bmp_file(1200, 1000, 2835, 2835);
    for (const char* name : {"neu.png", "neu.jpg"}) {
        SCOPED_TRACE(name);
        TempDir with, without;
        ASSERT_EQ(convert_to_300dpi(source, with.path() / name, grey_decoder), std::nullopt);
        std::optional<ConversionFailure> failure;
        {
            const NoThreadToSpare refused;
            failure = convert_to_300dpi(source, without.path() / name, grey_decoder);
        }
        ASSERT_EQ(failure, std::nullopt) << conversion_failure_text(*failure);
        EXPECT_EQ(read_file(without.path() / name), read_file(with.path() / name));
        EXPECT_EQ(names_in(without.path()), std::set<std::string>{name});
    }
}
#endif

#ifndef _WIN32
// Run under `taskset -c 3` (or in a container given one CPU), the workers are counted
// from the CPUs the process may use, not from the machine's.
TEST(UsableCores, FollowTheAffinityNotTheMachine) {
    unsigned counted = 0;
    bool pinned = false;
    std::thread probe([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) != 0) return;
        int first = 0;
        while (!CPU_ISSET(first, &set)) ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        pinned = ::sched_setaffinity(0, sizeof set, &set) == 0;
        counted = usable_cores();
    });
    probe.join();
    ASSERT_TRUE(pinned);
    EXPECT_EQ(counted, 1U);
    EXPECT_GE(usable_cores(), 1U);
}
#endif

}  // namespace
}  // namespace korvane::test
