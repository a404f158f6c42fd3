/*
 * Turns the argument list into an Options value or a single usage error, in one pass from left to
 * right. Mistakes inside the pass are noted while it goes on; the checks on the number of files
 * come after it, so a noted mistake takes precedence over them. Help and version return straight
 * from the loop and skip both.
 */
#include "cli/options.hpp"

#include <iterator>
#include <optional>

#include "cli/cli_texts.hpp"

namespace korvane {

std::variant<Options, UsageError> parse_options(const std::vector<Argument>& arguments) {
    Options options;
    // The first mistake is the one reported, but only once the whole line is read: a
    // --help or --version after it still wins.
    std::optional<UsageError> mistake;
    const auto note = [&mistake](std::string message) {
        if (!mistake) mistake = UsageError{std::move(message)};
    };
    bool options_ended = false;
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        const Argument& argument = *it;
        const std::string& a = argument.text;
        // An empty argument or a lone "-" is shorter than two characters and counts as a file.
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
        } else if (a == "--decode") {
            options.decode = true;
        } else if (a == "--convert") {
            if (options.mode == Options::Mode::Convert) note(std::string(cli_texts::convert_twice));
            if (std::next(it) == arguments.end()) {
                note(std::string(cli_texts::convert_needs_target));
                break;
            }
            options.mode = Options::Mode::Convert;
            // The target is taken as it stands, even if it looks like an option: "--convert
            // --details a.png" makes "--details" the target and a.png the source.
            options.convert_target = *++it;
        } else {
            note(cli_texts::unknown_option(a));
        }
    }
    if (mistake) return *mistake;
    if (options.files.empty()) return UsageError{std::string(cli_texts::no_file)};
    if (options.mode == Options::Mode::Convert && options.files.size() != 1)
        return UsageError{std::string(cli_texts::convert_one_file)};
    return options;
}

}  // namespace korvane
