#pragma once
// korvane-check --convert OUT FILE: the window's conversion from a terminal.

#include <ostream>

#include "cli/check_files.hpp"
#include "cli/options.hpp"

namespace korvane {

// Writes `options.files[0]` again as `options.convert_target`, declaring 300 x 300 DPI,
// then reads the written file back from disk and prints its block on `out`. A refusal
// or failure goes to `err` as one line, and nothing is written. Returns all_pass or
// some_fall_short whenever the target was replaced (all_pass, with a line of its own on
// `err`, when it cannot be read again to be shown: it was checked before it was put in
// place), some_failed only when nothing was written.
ExitStatus convert_file(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace korvane
