#include "check/print_check.hpp"

#include <variant>

#include <QGuiApplication>
#include <QWidget>

#include "check/texts.hpp"
#include "check/convert/convert_image.hpp"
#include "check/core/measure/analysis.hpp"
#include "check/core/measure/block_texts.hpp"
#include "check/file_bytes.hpp"
#include "check/filesystem_path.hpp"
#include "check/result_block.hpp"
#include "check/dialogs.hpp"

namespace korvane {
namespace {

constexpr int written_file_offset = 150;

// Reading a large file or encoding a picture again takes a moment on the one thread the
// window has: the pointer shows that Korvane is at work, not stuck.
class BusyPointer {
public:
    BusyPointer() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QGuiApplication::restoreOverrideCursor(); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
};

}  // namespace

PrintCheck::PrintCheck(QWidget* innerArea, Dialogs& dialogs) : innerArea_(innerArea), dialogs_(dialogs) {}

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

void PrintCheck::onSave() {
    FileDialogRequest request;
    request.title = texts::save_title;
    request.folder = QStringLiteral("/");
    request.filters = {texts::jpg_filter, texts::png_filter, texts::all_files_filter};
    request.defaultSuffix = QStringLiteral("jpg");
    const QString speichername = dialogs_.saveFileName(innerArea_->window(), request).path;
    if (speichername.isEmpty()) return;

    std::optional<ConversionFailure> failure;
    {
        const BusyPointer busy;
        failure = convert_to_300dpi(im, toFilesystemPath(speichername));
    }
    if (failure) {
        dialogs_.warning(innerArea_->window(), texts::failure_title,
                         texts::conversion_failed(speichername, QString::fromStdString(conversion_failure_text(*failure))));
        return;
    }
    bildauswahl = speichername;
    abstand = written_file_offset;
    analyse();
}

void PrintCheck::analyse() {
    // A cancelled dialog is no failure: nothing to say, nothing to change.
    if (bildauswahl.isEmpty()) return;

    auto read = [this] {
        const BusyPointer busy;
        return read_file_bytes(bildauswahl);
    }();
    if (auto* error = std::get_if<FileReadError>(&read)) {
        showFailure(error->reason);
        return;
    }
    auto& bytes = std::get<std::vector<std::uint8_t>>(read);

    const auto result = analyse_bytes(bytes);
    if (const auto* failure = std::get_if<Failure>(&result)) {
        const std::string_view reason = failure_text(*failure);
        showFailure(QString::fromUtf8(reason.data(), qsizetype(reason.size())));
        return;
    }
    const auto& analysis = std::get<Analysis>(result);

    // Only an analysis that reaches its block replaces what a shown button2 converts.
    im = std::move(bytes);

    // A new file's block replaces the old one, and the old file's converted copy below
    // it would otherwise read as this file's "after".
    blocks_.erase(abstand);
    if (abstand == 0) blocks_.erase(written_file_offset);
    blocks_[abstand] = std::make_unique<ResultBlock>(innerArea_, abstand, bildauswahl, analysis, [this] { onSave(); });
}

void PrintCheck::showFailure(const QString& reason) {
    dialogs_.warning(innerArea_->window(), texts::failure_title, texts::analysis_failed(bildauswahl, reason));
}

}  // namespace korvane
