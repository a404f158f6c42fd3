#include "cli/run.hpp"

#include <variant>

#include "check/core/version.hpp"
#include "cli/cli_texts.hpp"
#include "cli/convert_file.hpp"
#include "cli/options.hpp"

namespace korvane {

ExitStatus run_korvane_check(const std::vector<Argument>& arguments, std::ostream& out, std::ostream& err) {
    const auto parsed = parse_options(arguments);
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        err << cli_texts::program << ": " << error->message << '\n' << cli_texts::usage << '\n';
        return some_failed;
    }
    const auto& options = std::get<Options>(parsed);
    switch (options.mode) {
        case Options::Mode::Help: out << cli_texts::help; return all_pass;
        case Options::Mode::Version: out << cli_texts::program << ' ' << version() << '\n'; return all_pass;
        case Options::Mode::Check: return check_files(options, out, err);
        case Options::Mode::Convert: return convert_file(options, out, err);
    }
    return some_failed;
}

}  // namespace korvane
