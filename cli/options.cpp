#include "cli/options.hpp"

#include "cli/cli_texts.hpp"

namespace korvane {

std::variant<Options, UsageError> parse_options(const std::vector<Argument>& arguments) {
    Options options;
    bool options_ended = false;
    for (const Argument& argument : arguments) {
        const std::string& a = argument.text;
        if (options_ended || a.size() < 2 || a[0] != '-') {
            options.files.push_back(argument);
        } else if (a == "--") {
            options_ended = true;
        } else if (a == "--help" || a == "-h") {
            options.mode = Options::Mode::Help;
            return options;
        } else if (a == "--version") {
            options.mode = Options::Mode::Version;
            return options;
        } else if (a == "--details") {
            options.details = true;
        } else {
            return UsageError{cli_texts::unknown_option(a)};
        }
    }
    if (options.mode == Options::Mode::Check && options.files.empty()) return UsageError{std::string(cli_texts::no_file)};
    return options;
}

}  // namespace korvane
