/*
 * Turns the process's arguments into pairs of printable text and path, leaving out the program's
 * name at index 0. Each system has its own version of both functions.
 */
#include "cli/command_line.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#endif

namespace korvane {

#ifdef _WIN32

std::vector<Argument> command_line_arguments(int, char**) {
    std::vector<Argument> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return arguments;
    for (int i = 1; i < count; ++i) {
        std::filesystem::path path(wide[i]);
        const auto utf8 = path.u8string();
        // The text is copied from the path beforehand, since the path is moved away here.
        arguments.push_back({std::string(utf8.begin(), utf8.end()), std::move(path)});
    }
    // The array and its strings are one allocation, so this single call frees them all.
    LocalFree(wide);
    return arguments;
}

void prepare_console() { SetConsoleOutputCP(CP_UTF8); }

#else

std::vector<Argument> command_line_arguments(int argc, char** argv) {
    std::vector<Argument> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back({argv[i], std::filesystem::path(argv[i])});
    return arguments;
}

void prepare_console() {}

#endif

}  // namespace korvane
