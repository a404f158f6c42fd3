#include "shell/info_commands.hpp"

#include <QUrl>

#include "check/core/version.hpp"
#include "shell/dialogs.hpp"
#include "shell/texts.hpp"

namespace korvane {

namespace {

QString withUpperFirstLetter(const QString& text) { return text.left(1).toUpper() + text.mid(1); }

}  // namespace

void info_version(QWidget* parent, Dialogs& dialogs) {
    const std::string_view number = version();
    const QString message =
        texts::versionPrefix.toString() + QString::fromUtf8(number.data(), qsizetype(number.size()));
    dialogs.information(parent, texts::infoTitle.toString(), message);
}

void info_homepage(QWidget* parent, Dialogs& dialogs, const QString& address) {
    const QString question =
        texts::homepageQuestionStart.toString() + withUpperFirstLetter(address) + texts::homepageQuestionEnd.toString();
    const bool MsgBox = dialogs.askYesNo(parent, texts::infoTitle.toString(), question);
    if (MsgBox) {
        const QUrl url(address);
        dialogs.openUrl(url);
    }
}

}  // namespace korvane
