#include "check/print_check.hpp"

#include <new>
#include <optional>
#include <variant>

#include <QWidget>

#include "check/background_work.hpp"
#include "check/texts.hpp"
#include "core/measure/analysis.hpp"
#include "core/measure/source_analysis.hpp"
#include "core/texts/block_texts.hpp"
#include "core/texts/catalogue.hpp"
#include "check/file_analysis.hpp"
#include "check/filesystem_path.hpp"
#include "check/result_block.hpp"
#include "check/shown_path.hpp"
#include "check/dialogs.hpp"

namespace korvane {
namespace {

constexpr int written_file_offset = 150;

WorkStep work_step(ConversionStep step) {
    switch (step) {
        case ConversionStep::Converting: return WorkStep::Converting;
        case ConversionStep::Writing: return WorkStep::Writing;
        case ConversionStep::Checking: return WorkStep::Checking;
    }
    return WorkStep::Converting;
}

std::variant<Analysis, Failure> analyse_in_pieces(ByteSource& source) { return analyse_source(source); }

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

PrintCheck::PrintCheck(QWidget* innerArea, Dialogs& dialogs)
    : innerArea_(innerArea), dialogs_(dialogs), analyseSource_(analyse_in_pieces) {}

PrintCheck::~PrintCheck() = default;

void PrintCheck::onOpen() {
    FileDialogRequest request;
    request.title = texts::open_title;
    request.folder = QStringLiteral("/");
    request.filters = {texts::image_files_filter, texts::all_files_filter};
    bildauswahl = dialogs_.openFileName(innerArea_->window(), request);
    abstand = 0;
    analyse();
}

void PrintCheck::onSave(const HeldSource& source) {
    // A file changed since its block was made is not what the block shows: the user hears
    // so before choosing where to write it.
    if (!still_as_analysed(*source)) {
        dialogs_.warning(innerArea_->window(), texts::failure_title,
                         fromUtf8(conversion_failure_text({ConversionError::ChangedSinceAnalysis, {}})));
        return;
    }
    FileDialogRequest request;
    request.title = texts::save_title;
    request.folder = QStringLiteral("/");
    request.filters = {texts::jpg_filter, texts::png_filter, texts::all_files_filter};
    request.defaultSuffix = QStringLiteral("jpg");
    const QString speichername = dialogs_.saveFileName(innerArea_->window(), request).path;
    if (speichername.isEmpty()) return;

    // Owned by the work, which may outlive this callback when the program ends during it.
    auto result = std::make_shared<ConversionResult>(ConversionFailure{ConversionError::Cancelled, {}});
    const bool ended = run_awaited(heldCommands(), WorkStep::Converting,
                                   [result, source, target = toFilesystemPath(speichername),
                                    decode = decode_](WorkReport& report) {
                                       // The conversion takes the file's identity again and
                                       // refuses one changed while the dialog was open.
                                       *result = convert_to_300dpi(*source, target, decode,
                                                                   [&report](ConversionStep step, double fraction) {
                                                                       return report.report(work_step(step), fraction);
                                                                   });
                                   });
    if (!ended) return;  // the program is ending
    if (const auto* failure = std::get_if<ConversionFailure>(result.get())) {
        // Cancelled by the user: the target is as it was, and that is all there is to say.
        if (failure->error == ConversionError::Cancelled) return;
        dialogs_.warning(innerArea_->window(), texts::failure_title,
                         texts::conversion_failed(shown_path(speichername), fromUtf8(conversion_failure_text(*failure))));
        return;
    }
    bildauswahl = speichername;
    abstand = written_file_offset;
    // The written file as its acceptance check read it from what the writer read back
    // from disk: analysing it again would read the same headers a second time. It
    // declares 300 on both axes, so its block has no button to convert it.
    showBlock(std::get<Analysis>(*result), nullptr);
}

void PrintCheck::analyse() {
    // A cancelled dialog is no failure: nothing to say, nothing to change.
    if (bildauswahl.isEmpty()) return;

    // What the reading thread hands back.
    auto outcome = std::make_shared<std::variant<FileAnalysis, FileReadError>>(FileReadError{});
    const bool ended = run_awaited(heldCommands(), WorkStep::Reading,
                                   [outcome, path = bildauswahl, analyseSource = analyseSource_](WorkReport& report) {
        try {
            *outcome = analyse_file(path, analyseSource, [&report](double fraction) {
                return report.report(WorkStep::Reading, fraction);
            });
        } catch (const std::bad_alloc&) {
            // The pieces read are let go by now, which leaves room for the message.
            // Uncaught, this thread would end the program.
            *outcome = FileReadError{outOfMemoryReason()};
        }
    });
    if (!ended) return;  // the program is ending

    if (const auto* error = std::get_if<FileReadError>(outcome.get())) {
        // Cancelled by the user: the window stays as it was.
        if (!error->stopped) showFailure(error->reason);
        return;
    }
    const FileAnalysis& found = std::get<FileAnalysis>(*outcome);
    if (const auto* failure = std::get_if<Failure>(&found.result)) {
        const std::string_view reason = failure_text(*failure);
        showFailure(QString::fromUtf8(reason.data(), qsizetype(reason.size())));
        return;
    }
    const auto& analysis = std::get<Analysis>(found.result);

    // Only an analysis that reaches its block replaces what a new button2 converts; a
    // block already shown keeps converting the file it was made from, while that file is
    // as it was.
    im = std::make_shared<const AnalysedFile>(AnalysedFile{toFilesystemPath(bildauswahl), found.identity, analysis.info});
    showBlock(analysis, im);
}

void PrintCheck::showBlock(const Analysis& analysis, const HeldSource& source) {
    // A new file's block replaces the old one, and the old file's converted copy below
    // it would otherwise read as this file's "after".
    blocks_.erase(abstand);
    if (abstand == 0) blocks_.erase(written_file_offset);
    blocks_[abstand] = std::make_unique<ResultBlock>(innerArea_, abstand, bildauswahl, analysis, [this, source] {
        if (source) onSave(source);
    });
}

void PrintCheck::showFailure(const QString& reason) {
    dialogs_.warning(innerArea_->window(), texts::failure_title, texts::analysis_failed(shown_path(bildauswahl), reason));
}

HeldCommands PrintCheck::heldCommands() const { return {innerArea_, heldActions_}; }

}  // namespace korvane
