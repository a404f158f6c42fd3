#include "cli/convert_file.hpp"

#include <cstdint>
#include <variant>
#include <vector>

#include "cli/cli_texts.hpp"
#include "cli/mapped_file.hpp"

#include "check/core/conversion/conversion.hpp"
#include "cli/codecs_module.hpp"

namespace korvane {
namespace {

// The source's bytes held in memory, not mapped: the target may be the source itself,
// and on Windows a mapped file cannot be replaced.
std::variant<std::vector<std::uint8_t>, std::string> read_source(const Argument& source) {
    auto mapped = MappedFile::open(source.path);
    if (const auto* error = std::get_if<OpenError>(&mapped)) return unreadable_reason(*error);
    const auto bytes = std::get<MappedFile>(mapped).bytes();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

ExitStatus convert_file(const Options& options, std::ostream& out, std::ostream& err) {
    const Argument& source = options.files.front();
    const Argument& target = options.convert_target;
    const auto read = read_source(source);
    if (const auto* reason = std::get_if<std::string>(&read)) {
        err << cli_texts::program << ": " << source.text << ": " << *reason << '\n';
        return some_failed;
    }
    if (const auto failure = convert_to_300dpi(std::get<std::vector<std::uint8_t>>(read), target.path,
                                                codecs_module_decoder())) {
        err << cli_texts::program << ": " << target.text << ": " << conversion_failure_text(*failure) << '\n';
        return some_failed;
    }
    // Shown as the window shows it: the written file, read back from disk.
    Options written = options;
    written.mode = Options::Mode::Check;
    written.files = {target};
    return check_files(written, out, err);
}

}  // namespace korvane
