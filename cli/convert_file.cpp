#include "cli/convert_file.hpp"

#include <new>
#include <variant>

#include "core/conversion/conversion.hpp"
#include "core/io/file_reader.hpp"
#include "cli/cli_texts.hpp"
#include "core/measure/escaped_name.hpp"
#include "core/texts/catalogue.hpp"

namespace korvane {

namespace {

// Shows the target, which has been replaced: read back from disk (its headers and its
// end) as the window shows it. The writer checked it as 300 x 300 DPI before it put it
// in place, so a failure to read it again now changes nothing about what was written,
// and says so in a line of its own.
ExitStatus show_written(const Options& options, std::ostream& out, std::ostream& err) {
    const Argument& target = options.convert_target;
    Options written = options;
    written.mode = Options::Mode::Check;
    written.files = {target};
    ExitStatus status = some_failed;
    try {
        status = check_files(written, out, err);
    } catch (const std::bad_alloc&) {
        err << cli_texts::program << ": " << escaped_name(target.text) << ": " << cli_texts::out_of_memory << '\n';
    }
    if (status != some_failed) return status;
    err << cli_texts::program << ": " << escaped_name(target.text) << ": " << cli_texts::written_but_not_shown << '\n';
    return all_pass;
}

}  // namespace

ExitStatus convert_file(const Options& options, std::ostream& out, std::ostream& err) {
    const Argument& source = options.files.front();
    const Argument& target = options.convert_target;
    {
        // Read in pieces as it is copied: the target may be the source itself, which stays
        // open and whole until the new file takes its name.
        auto opened = FileSource::open(source.path);
        if (const auto* failure = std::get_if<ReadFailure>(&opened)) {
            err << cli_texts::program << ": " << escaped_name(source.text) << ": " << read_failure_text(*failure)
                << '\n';
            return some_failed;
        }
        // A new target gets the source's permission bits, as `cp` gives them: a private
        // picture stays private.
        const auto converted = convert_to_300dpi(std::get<FileSource>(opened), target.path, PictureDecoder{}, {},
                                                 permission_bits(source.path));
        if (const auto* failure = std::get_if<ConversionFailure>(&converted)) {
            // A source that could not be read, or changed meanwhile, is named as such.
            const bool of_source = failure->error == ConversionError::SourceChanged ||
                                   failure->error == ConversionError::SourceUnreadable;
            err << cli_texts::program << ": " << escaped_name(of_source ? source.text : target.text) << ": "
                << conversion_failure_text(*failure) << '\n';
            // In place, though its folder's flush failed: it was written, and is shown.
            if (failure->error != ConversionError::FolderNotFlushed) return some_failed;
        }
        // The source is closed before the written file is read.
    }
    return show_written(options, out, err);
}

}  // namespace korvane
