#pragma once
// korvane-check's work: each file analysed and its block printed as it goes.

#include <ostream>
#include <string>

#include "cli/options.hpp"

namespace korvane {

enum ExitStatus : int {
    all_pass = 0,
    some_fall_short = 1,
    some_failed = 2,  // a file could not be analysed, or the arguments are wrong
};

// Analyses each of `options.files` once, in order: its block on `out` (four lines, one
// more per field with --details, an empty line between blocks), or one line on `err`
// when it cannot be analysed (with --decode also when a JPEG's or PNG's image data do not
// decode). Names are printed escaped (escaped_name()). Returns the
// exit status for all of them.
ExitStatus check_files(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace korvane
