// A writer that stops mid-write, for the tests that end a process there: it replaces the
// file named by its argument with a streamed file, writes the first 2 MiB (more than the
// writer's buffer, so they are in the new file), says "w" on its standard output and waits
// to be ended.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <vector>

#include "core/io/atomic_write.hpp"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    const std::vector<std::uint8_t> part(std::size_t{2} << 20, 0x17);
    const auto failure = korvane::replace_file_streamed(
        argv[1],
        [&](const korvane::ByteWriter& write) {
            if (!write(part) || !write(part)) return false;
            std::fputs("w", stdout);
            std::fflush(stdout);
            for (;;) Sleep(INFINITE);
        },
        [](std::span<const std::uint8_t>) { return true; });
    return failure ? 1 : 0;
}
