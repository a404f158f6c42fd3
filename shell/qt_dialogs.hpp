#pragma once
// The program's real dialogs: Qt's standard file dialogs and message boxes, each modal
// over the window of the widget it is given, and the desktop's browser launcher.

#include "check/dialogs.hpp"

namespace korvane {

class QtDialogs final : public Dialogs {
public:
    QString openFileName(QWidget* parent, const FileDialogRequest& request) override;
    SaveAnswer saveFileName(QWidget* parent, const FileDialogRequest& request) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    bool askYesNo(QWidget* parent, const QString& title, const QString& text) override;
    void openUrl(const QUrl& url) override;
};

}  // namespace korvane
