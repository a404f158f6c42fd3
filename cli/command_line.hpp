#pragma once
// The program's arguments as text to print and match, and as paths to open, the right
// way for each system (on Windows from the wide command line, never the ANSI code page).

#include <filesystem>
#include <string>
#include <vector>

namespace korvane {

struct Argument {
    std::string text;             // UTF-8 on Windows; the bytes as given elsewhere
    std::filesystem::path path;   // the same argument as a path to open
};

// The arguments after the program's name.
std::vector<Argument> command_line_arguments(int argc, char** argv);

// Makes the console show UTF-8 output as such (Windows); nothing elsewhere.
void prepare_console();

}  // namespace korvane
