#pragma once
// Runs a program the way a Windows shell would, with its arguments as UTF-16, and keeps
// the bytes it wrote exactly as written (no text-mode translation on our side).

#include <filesystem>
#include <string>
#include <vector>

namespace korvane::windows_test {

struct ChildResult {
    unsigned long exit_code = 0;
    std::string out;  // stdout, raw bytes
    std::string err;  // stderr, raw bytes
};

// Starts `program` with `arguments` (each quoted for CommandLineToArgvW) in
// `working_directory` and waits for it. Throws std::runtime_error when it cannot start.
ChildResult run_child(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                      const std::filesystem::path& working_directory);

// One argument quoted so that CommandLineToArgvW gives it back unchanged.
std::wstring quote_argument(const std::wstring& argument);

}  // namespace korvane::windows_test
