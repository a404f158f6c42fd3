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
        // Convert (--convert OUT FILE) comes with the conversion.
    };
    Mode mode = Mode::Check;
    bool details = false;          // --details: a line per field under each block
    std::vector<Argument> files;   // in the order given
};

// Why the arguments make no sense, in German, for one line of standard error.
struct UsageError {
    std::string message;
};

// "--" ends the options, so a file may be named "-x"; "--help" and "--version" win over
// everything else on the line.
std::variant<Options, UsageError> parse_options(const std::vector<Argument>& arguments);

}  // namespace korvane
