// korvane-check FILE...: the print check of the window, from a terminal.
#include <iostream>

#include "cli/command_line.hpp"
#include "cli/run.hpp"

int main(int argc, char** argv) {
    korvane::prepare_console();
    return korvane::run_korvane_check(korvane::command_line_arguments(argc, argv), std::cout, std::cerr);
}
