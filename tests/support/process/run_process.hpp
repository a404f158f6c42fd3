#pragma once
// Runs a program as a separate process with its output captured, as a user's shell would.

#include <string>
#include <vector>

namespace korvane::test {

struct ProcessResult {
    int status = -1;  // the exit status; 124 when it had to be stopped (it hung)
    std::string out;
    std::string err;
    long peak_rss_kib = 0;  // the largest resident size of the program
};

// Runs `program` with `arguments`; one that has not ended after a minute is stopped, so
// a hang fails the test instead of stalling the suite.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace korvane::test
