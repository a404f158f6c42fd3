/*
 * Counts CPUs from the process's affinity mask, falling back to the machine's count where that
 * gives no answer.
 */
#include "core/io/worker_threads.hpp"

#include <algorithm>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <bitset>
#else
#include <sched.h>
#endif

namespace korvane {

unsigned usable_cores() {
#ifdef _WIN32
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
    }
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    // hardware_concurrency() may return 0 when the count is unknown; the floor keeps the result at
    // least 1.
    return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace korvane
