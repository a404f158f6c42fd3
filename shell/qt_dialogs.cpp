#include "shell/qt_dialogs.hpp"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace korvane {

namespace {

// A box is modal over the whole window, even when a widget inside it asks.
QWidget* ownerWindow(QWidget* parent) { return parent != nullptr ? parent->window() : nullptr; }

void prepare(QFileDialog& dialog, const FileDialogRequest& request) {
    dialog.setNameFilters(request.filters);
    if (!request.filters.isEmpty()) {
        dialog.selectNameFilter(request.filters.first());
    }
}

// The suffix a name typed without one gets: the filter's own extension where it names
// exactly one ("PNG (*.png)" gives "png"), else the request's default.
QString suffixFor(const QString& filter, const QString& fallback) {
    // Without a '(' the function falls back whatever `close` holds, so searching from -1 does no
    // harm.
    const qsizetype open = filter.indexOf(u'(');
    const qsizetype close = filter.indexOf(u')', open);
    if (open < 0 || close < 0) return fallback;
    const QStringList patterns = filter.mid(open + 1, close - open - 1).split(u' ', Qt::SkipEmptyParts);
    // "Bilder (*.jpg *.png)" names two patterns and "Alle (*)" has no "*.", so both take the
    // fallback.
    if (patterns.size() != 1 || !patterns.front().startsWith(QStringLiteral("*."))) return fallback;
    const QString suffix = patterns.front().mid(2);
    // "*.*" passes the test above but leaves "*", which is no extension to append.
    const bool concrete = !suffix.isEmpty() && !suffix.contains(u'*') && !suffix.contains(u'?');
    return concrete ? suffix : fallback;
}

// Qt's static boxes read a text that looks like markup as markup; a path or a name in it
// must show as written.
int askBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, title, text, buttons, ownerWindow(parent));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    return box.exec();
}

QString chosenFile(const QFileDialog& dialog) {
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : QDir::toNativeSeparators(files.first());
}

}  // namespace

QString QtDialogs::openFileName(QWidget* parent, const FileDialogRequest& request) {
    QFileDialog dialog(ownerWindow(parent), request.title, request.folder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    prepare(dialog, request);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return chosenFile(dialog);
}

SaveAnswer QtDialogs::saveFileName(QWidget* parent, const FileDialogRequest& request) {
    QFileDialog dialog(ownerWindow(parent), request.title, request.folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    prepare(dialog, request);
    // filterSelected reports later choices by the user, so the suffix for the filter selected at
    // the start is set here.
    dialog.setDefaultSuffix(suffixFor(dialog.selectedNameFilter(), request.defaultSuffix));
    // Capturing by reference works because the signal can only fire while exec() below runs, when
    // both `dialog` and `request` still exist.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &request](const QString& filter) {
        dialog.setDefaultSuffix(suffixFor(filter, request.defaultSuffix));
    });
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return {chosenFile(dialog), dialog.selectedNameFilter()};
}

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    askBox(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    askBox(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtDialogs::askYesNo(QWidget* parent, const QString& title, const QString& text) {
    return askBox(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
           QMessageBox::Yes;
}

void QtDialogs::openUrl(const QUrl& url) {
    // Whether a browser started is deliberately not looked at.
    static_cast<void>(QDesktopServices::openUrl(url));
}

}  // namespace korvane
