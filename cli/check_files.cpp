#include "cli/check_files.hpp"

#include <string>
#include <variant>

#include "core/texts/block_texts.hpp"
#include "core/measure/source_analysis.hpp"
#include "cli/cli_texts.hpp"
#include "core/io/file_reader.hpp"
#include "core/measure/escaped_name.hpp"
#include "core/texts/catalogue.hpp"

#ifdef KORVANE_CORE_CODECS
#include "core/codecs/image_data_check.hpp"
#endif

namespace korvane {
namespace {

// Whether the image data of the file behind `source` (a JPEG or PNG; other formats are
// not judged) decode; reads it a piece at a time. A failed read is left for finish() to
// tell.
bool image_data_decode(FileSource& source) {
#ifdef KORVANE_CORE_CODECS
    return check_image_data(source) != ImageDataVerdict::Damaged;
#else
    (void)source;  // a build without the codecs has no decoder: headers only
    return true;
#endif
}

// The analysis of one file, or the reason it has none. Only the pieces it needs are read:
// the headers and the end of a 100-megapixel picture, not its image data, unless
// `decode` asks for them to be decoded too.
std::variant<Analysis, std::string> analyse_file(const Argument& file, bool decode) {
    auto opened = FileSource::open(file.path);
    if (const auto* failure = std::get_if<ReadFailure>(&opened)) return read_failure_text(*failure);
    FileSource& source = std::get<FileSource>(opened);
    auto result = analyse_source(source);
    const bool decodes = !decode || std::holds_alternative<Failure>(result) || image_data_decode(source);
    if (const auto failure = source.finish()) return read_failure_text(*failure);
    if (const auto* failure = std::get_if<Failure>(&result)) return std::string(failure_text(*failure));
    if (!decodes) return std::string(cli_texts::image_data_damaged);
    return std::move(std::get<Analysis>(result));
}

}  // namespace

ExitStatus check_files(const Options& options, std::ostream& out, std::ostream& err) {
    bool any_failed = false, any_short = false, any_block = false;
    for (const Argument& file : options.files) {
        const auto result = analyse_file(file, options.decode);
        if (const auto* reason = std::get_if<std::string>(&result)) {
            out.flush();  // keep the order of what was said so far
            err << cli_texts::program << ": " << escaped_name(file.text) << ": " << *reason << '\n';
            any_failed = true;
            continue;
        }
        const auto& analysis = std::get<Analysis>(result);
        if (any_block) out << '\n';
        out << path_line(escaped_name(file.text)) << '\n'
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
