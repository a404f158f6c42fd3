#include "cli/run.hpp"

#include <new>
#include <variant>

#include "core/version.hpp"
#include "cli/cli_texts.hpp"
#include "cli/convert_file.hpp"
#include "cli/options.hpp"

namespace korvane {

namespace {

ExitStatus run_options(const std::vector<Argument>& arguments, std::ostream& out, std::ostream& err) {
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

}  // namespace

ExitStatus run_korvane_check(const std::vector<Argument>& arguments, std::ostream& out, std::ostream& err) {
    // Reading a file and converting one say so themselves when memory runs out; this is
    // for whatever else does, so that it is a message and exit 2, never an abort.
    try {
        return run_options(arguments, out, err);
    } catch (const std::bad_alloc&) {
        out.flush();
        err << cli_texts::program << ": " << cli_texts::out_of_memory << '\n';
        return some_failed;
    }
}

}  // namespace korvane
