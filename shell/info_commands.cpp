/*
 * Words the version message and the homepage question, and leaves every box and the browser launch
 * to the caller's Dialogs.
 */
#include "shell/info_commands.hpp"

#include <QUrl>

#include "core/version.hpp"
#include "check/dialogs.hpp"
#include "check/texts.hpp"

namespace korvane {

namespace {

// Leaves the rest as it is: "abc" gives "Abc", and an empty text stays empty.
QString withUpperFirstLetter(const QString& text) { return text.left(1).toUpper() + text.mid(1); }

}  // namespace

void info_version(QWidget* parent, Dialogs& dialogs) {
    const std::string_view number = version();
    // A string_view need not end in a null, so its length goes along.
    const QString message = texts::version_message(QString::fromUtf8(number.data(), qsizetype(number.size())));
    dialogs.information(parent, texts::info_title, message);
}

void info_homepage(QWidget* parent, Dialogs& dialogs, const QString& address) {
    const QString question = texts::homepage_question(withUpperFirstLetter(address));
    const bool MsgBox = dialogs.askYesNo(parent, texts::info_title, question);
    if (MsgBox) {
        // Built from the address as passed in, not the capitalised form shown.
        const QUrl url(address);
        dialogs.openUrl(url);
    }
}

}  // namespace korvane
