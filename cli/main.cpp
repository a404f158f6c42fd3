// korvane-check FILE...: the print check of the window, from a terminal.
#include <iostream>
#include <variant>

#include "check/core/version.hpp"
#include "cli/check_files.hpp"
#include "cli/cli_texts.hpp"
#include "cli/command_line.hpp"
#include "cli/convert_file.hpp"
#include "cli/options.hpp"

int main(int argc, char** argv) {
    using namespace korvane;
    prepare_console();
    const auto parsed = parse_options(command_line_arguments(argc, argv));
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        std::cerr << cli_texts::program << ": " << error->message << '\n' << cli_texts::usage << '\n';
        return some_failed;
    }
    const auto& options = std::get<Options>(parsed);
    switch (options.mode) {
        case Options::Mode::Help: std::cout << cli_texts::help; return all_pass;
        case Options::Mode::Version: std::cout << cli_texts::program << ' ' << version() << '\n'; return all_pass;
        case Options::Mode::Check: return check_files(options, std::cout, std::cerr);
        case Options::Mode::Convert: return convert_file(options, std::cout, std::cerr);
    }
    return some_failed;
}
