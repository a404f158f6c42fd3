#include "cli/convert_file.hpp"

#include <cstdint>
#include <variant>
#include <vector>

#include "check/core/conversion/conversion.hpp"
#include "check/core/write/file_reader.hpp"
#include "cli/cli_texts.hpp"
#include "cli/codecs_module.hpp"
#include "cli/escaped_name.hpp"

namespace korvane {

ExitStatus convert_file(const Options& options, std::ostream& out, std::ostream& err) {
    const Argument& source = options.files.front();
    const Argument& target = options.convert_target;
    // Held in memory: the target may be the source itself.
    std::vector<std::uint8_t> bytes;
    if (const auto failure = read_whole_file_into(source.path, bytes)) {
        err << cli_texts::program << ": " << escaped_name(source.text) << ": " << read_failure_text(*failure) << '\n';
        return some_failed;
    }
    // A new target gets the source's permission bits, as `cp` gives them: a private
    // picture stays private.
    if (const auto failure = convert_to_300dpi(bytes, target.path, codecs_module_decoder(), {},
                                               permission_bits(source.path))) {
        err << cli_texts::program << ": " << escaped_name(target.text) << ": " << conversion_failure_text(*failure) << '\n';
        return some_failed;
    }
    // Shown as the window shows it: the written file, read back from disk (its headers
    // and its end), the source's bytes let go first, so that a large file is never held
    // twice.
    std::vector<std::uint8_t>().swap(bytes);
    Options written = options;
    written.mode = Options::Mode::Check;
    written.files = {target};
    return check_files(written, out, err);
}

}  // namespace korvane
