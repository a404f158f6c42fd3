/*
 * Starts a program under timeout(1), sends its two output streams to files in a temporary folder,
 * waits for it and reads the files back. With files instead of pipes the child can write any
 * amount while the parent only waits. The folder goes away when run_process returns, so the output
 * is copied into the result first.
 */
#include "tests/support/process/run_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace korvane::test {
namespace {

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments) {
    TempDir dir;
    const auto out_path = dir.path() / "out", err_path = dir.path() / "err";
    // timeout(1) stops the program itself, so wait4 below sees the program's own usage
    // as the usage of timeout's children.
    std::vector<std::string> argv_strings{"timeout", "--kill-after=5", "60", program};
    argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into argv_strings, so that vector must stay unchanged until the spawn.
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // This catches only a failure to start timeout itself; a program that timeout cannot find
    // comes back as exit status 127 instead.
    if (spawned != 0) throw std::runtime_error("cannot start " + program);

    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
    ProcessResult result;
    // Death by a signal is reported as a shell does it: signal 9 gives 128 + 9 = 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_text(out_path);
    result.err = read_text(err_path);
    // ru_maxrss of a terminated process counts its waited-for children too: the program.
    result.peak_rss_kib = usage.ru_maxrss;
    return result;
}

}  // namespace korvane::test
