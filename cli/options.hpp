#pragma once
// What the command line asks korvane-check to do.

#include <string>
#include <variant>
#include <vector>

#include "cli/command_line.hpp"

namespace korvane {

struct Options {
    enum class Mode {
        Check,    // analyse each file and print its block
        Help,
        Version,
        Convert,  // --convert OUT FILE: write FILE again as OUT, declaring 300 DPI
    };
    Mode mode = Mode::Check;
    bool details = false;          // --details: a line per field under each block
    bool decode = false;           // --decode: a JPEG's or PNG's image data decoded too
    std::vector<Argument> files;   // in the order given; with --convert the one source
    Argument convert_target;       // with --convert: OUT
};

// Why the arguments make no sense, in German, for one line of standard error.
struct UsageError {
    std::string message;
};

// "--" ends the options, so a file may be named "-x"; "--help" and "--version" win over
// everything else on the line. --convert takes the next argument as OUT and needs
// exactly one FILE.
std::variant<Options, UsageError> parse_options(const std::vector<Argument>& arguments);

}  // namespace korvane
