/*
 * Starts korvane-check as a child process, waits for it and returns its exit status, its two
 * output streams and its peak memory. The streams go through stdout.txt and stderr.txt in the
 * caller's scratch folder, which must exist. Each run truncates both files, so runs at the same
 * time need separate folders.
 */
#include "tests/cli/run_check.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace korvane::test {

namespace {

std::string read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

CheckRun run_check(const std::vector<std::string>& arguments, const std::filesystem::path& scratch) {
    const std::string program = KORVANE_CHECK_EXE;
    const auto out_file = scratch / "stdout.txt";
    const auto err_file = scratch / "stderr.txt";

    // argv borrows the strings of program and arguments, which outlive the spawn; the casts are
    // there because posix_spawn takes non-const pointers.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);

    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where getrusage would give the maximum over all
    // children waited for.
    if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("lost " + program);

    CheckRun run;
    // A child killed by a signal has no exit code, so exit_status then keeps its initial value.
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    run.out = read_all(out_file);
    run.err = read_all(err_file);
    run.max_rss_kib = usage.ru_maxrss;
    return run;
}

}  // namespace korvane::test
