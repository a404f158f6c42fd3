#pragma once
// Everything modal the program shows, and the browser launcher, behind one small
// interface: the print check and the shell ask through it; the shell's QtDialogs answers
// with Qt's standard dialogs, the tests with a fake.

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

namespace korvane {

struct FileDialogRequest {
    QString title;
    QString folder;       // the folder the dialog starts in
    QStringList filters;  // Qt name filters, e.g. "Grafik Dateien (*.jpg *.png)"
    QString defaultSuffix;  // save dialog only: added to a name typed without one ("jpg")
};

struct SaveAnswer {
    QString path;            // native separators; empty when cancelled
    QString selectedFilter;  // one of the request's filters
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The chosen file in the platform's native form, or empty when cancelled.
    virtual QString openFileName(QWidget* parent, const FileDialogRequest& request) = 0;
    virtual SaveAnswer saveFileName(QWidget* parent, const FileDialogRequest& request) = 0;

    // An information box with one button that closes it.
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // A failure the user must hear of (a file that could not be read or written).
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    // A question with the question icon and Yes/No; true only for Yes.
    virtual bool askYesNo(QWidget* parent, const QString& title, const QString& text) = 0;

    // Opens the address in the user's default browser; the outcome is not reported.
    virtual void openUrl(const QUrl& url) = 0;
};

}  // namespace korvane
