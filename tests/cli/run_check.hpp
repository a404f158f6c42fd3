#pragma once
// Runs korvane-check as a separate process, as a user's shell would, and collects what
// it said and how it ended.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvane::test {

struct CheckRun {
    int exit_status = -1;       // -1: it did not exit normally
    std::string out;            // standard output, as written
    std::string err;            // standard error, as written
    std::int64_t max_rss_kib = 0;  // the most memory it held at once
};

// Starts korvane-check with `arguments`, its output going to files in `scratch`, and
// waits for it. Throws std::runtime_error when it cannot start.
CheckRun run_check(const std::vector<std::string>& arguments, const std::filesystem::path& scratch);

}  // namespace korvane::test
