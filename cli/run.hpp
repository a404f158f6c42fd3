#pragma once
// korvane-check from its arguments to its exit status: everything main() does but
// reading the command line, so that tests can call it without starting a process.

#include <ostream>
#include <vector>

#include "cli/check_files.hpp"
#include "cli/command_line.hpp"

namespace korvane {

// Does what `arguments` (those after the program's name) ask: the help or the version
// on `out`; a usage error and the usage on `err` (exit 2); else each file's check or
// the conversion, as check_files and convert_file do. Memory running out is a message
// on `err` and exit 2.
ExitStatus run_korvane_check(const std::vector<Argument>& arguments, std::ostream& out, std::ostream& err);

}  // namespace korvane
