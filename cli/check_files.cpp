#include "cli/check_files.hpp"

#include <string>
#include <variant>

#include "check/core/measure/analysis.hpp"
#include "check/core/measure/block_texts.hpp"
#include "cli/cli_texts.hpp"
#include "cli/mapped_file.hpp"

namespace korvane {

std::string unreadable_reason(const OpenError& error) {
    if (error.kind == OpenError::Kind::NotRegular)
        return failure_message(Failure::Unreadable, cli_texts::not_a_regular_file);
    return failure_message(Failure::Unreadable, error.reason);
}

namespace {

// The analysis of one file, or the reason it has none.
std::variant<Analysis, std::string> analyse_file(const Argument& file) {
    const auto mapped = MappedFile::open(file.path);
    if (const auto* error = std::get_if<OpenError>(&mapped)) return unreadable_reason(*error);
    auto result = analyse_bytes(std::get<MappedFile>(mapped).bytes());
    if (const auto* failure = std::get_if<Failure>(&result)) return std::string(failure_text(*failure));
    return std::move(std::get<Analysis>(result));
}

}  // namespace

ExitStatus check_files(const Options& options, std::ostream& out, std::ostream& err) {
    bool any_failed = false, any_short = false, any_block = false;
    for (const Argument& file : options.files) {
        const auto result = analyse_file(file);
        if (const auto* reason = std::get_if<std::string>(&result)) {
            out.flush();  // keep the order of what was said so far
            err << cli_texts::program << ": " << file.text << ": " << *reason << '\n';
            any_failed = true;
            continue;
        }
        const auto& analysis = std::get<Analysis>(result);
        if (any_block) out << '\n';
        out << path_line(file.text) << '\n'
            << width_line(analysis) << '\n'
            << height_line(analysis) << '\n'
            << verdict_text(analysis) << '\n';
        if (options.details)
            for (const auto& field : analysis.info.fields) out << field_line(field) << '\n';
        out.flush();
        any_block = true;
        any_short = any_short || analysis.falls_short;
    }
    if (any_failed) return some_failed;
    return any_short ? some_fall_short : all_pass;
}

}  // namespace korvane
