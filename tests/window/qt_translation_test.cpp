// Qt's own texts in the real dialogs are German once the start-up has installed the
// embedded translation, whatever language the system speaks.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTranslator>

#include "shell/main_window.hpp"
#include "shell/qt_dialogs.hpp"
#include "shell/qt_translation.hpp"
#include "tests/window/fake_dialogs.hpp"
#include "tests/window/qt_printers.hpp"
#include "tests/window/when_shown.hpp"

namespace korvane {
namespace {

// Searches all descendants, not just direct children. Buttons without text, such as icon-only
// ones, are left out, and a mnemonic's & stays in the text.
QStringList buttonTexts(const QWidget* dialog) {
    QStringList texts;
    for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (!button->text().isEmpty()) texts << button->text();
    return texts;
}

// A missing label yields a text like "<no label lookInLabel>" instead of a null access, so the
// comparison fails and names the label.
QString labelText(const QWidget* dialog, const char* name) {
    const auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
    return label != nullptr ? label->text() : QStringLiteral("<no label %1>").arg(QString::fromLatin1(name));
}

// The translation is installed once for the whole suite, before any of its windows or dialogs
// exist. The tests collect texts inside the whenShown answer and compare them after the dialog
// call has returned.
class GermanQt : public ::testing::Test {
protected:
    // As at start-up; taken out again so the other tests meet Qt as they expect it.
    static void SetUpTestSuite() { ASSERT_TRUE(install_qt_translation(*qApp)); }
    static void TearDownTestSuite() {
        // Relies on the translator being a direct child of the application. findChildren returns a
        // list of its own, so deleting a child does not disturb the loop.
        for (QTranslator* translator : qApp->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }

    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        window.show();
    }

    FileDialogRequest request() const {
        return {QStringLiteral("Bilddatei Wählen"), folder.path(), {QStringLiteral("Alle Dateien (*)")}, {}};
    }

    // Must stay ahead of the window, which is constructed from it and destroyed before it.
    testing::FakeDialogs unusedByTheWindow;
    MainWindow window{unusedByTheWindow};
    QtDialogs dialogs;
    QTemporaryDir folder;
};

TEST_F(GermanQt, TheYesNoQuestionSaysJaAndNein) {
    // Stays empty if no box appears, so the comparison at the end fails by itself.
    QStringList shown;
    whenShown<QMessageBox>([&](QMessageBox* box) {
        shown = buttonTexts(box);
        // Looked up by its role, not its text, so the box closes even when the translation is
        // wrong.
        box->button(QMessageBox::No)->click();
    });
    dialogs.askYesNo(&window, QStringLiteral("Info"), QStringLiteral("Frage?"));
    // The order of the buttons is not part of this check; sorted, "&Ja" comes before "&Nein".
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("&Ja"), QStringLiteral("&Nein")}));
}

TEST_F(GermanQt, TheOpenDialogIsGerman) {
    QStringList buttons;
    // Copied while the dialog is open, since it need not outlive the openFileName call.
    QString lookIn, fileName, fileType;
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        buttons = buttonTexts(dialog);
        lookIn = labelText(dialog, "lookInLabel");
        fileName = labelText(dialog, "fileNameLabel");
        fileType = labelText(dialog, "fileTypeLabel");
        dialog->reject();
    });
    dialogs.openFileName(&window, request());
    // Looks for single texts because the dialog may have further buttons; on failure the message
    // lists those found.
    EXPECT_TRUE(buttons.contains(QStringLiteral("&Öffnen"))) << buttons.join(u',').toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Abbrechen"))) << buttons.join(u',').toStdString();
    EXPECT_EQ(lookIn, QStringLiteral("Suchen in:"));
    EXPECT_EQ(fileName, QStringLiteral("Datei&name:"));
    EXPECT_EQ(fileType, QStringLiteral("Dateien des Typs:"));
}

TEST_F(GermanQt, TheSaveDialogIsGerman) {
    QStringList buttons;
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        buttons = buttonTexts(dialog);
        dialog->reject();
    });
    dialogs.saveFileName(&window, request());
    EXPECT_TRUE(buttons.contains(QStringLiteral("S&peichern"))) << buttons.join(u',').toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Abbrechen"))) << buttons.join(u',').toStdString();
}

// The questions and refusals the file dialogs ask on their own, looked up as they do.
TEST_F(GermanQt, TheFileDialogsOwnMessagesAreGerman) {
    // The source text is the lookup key and must match Qt's own wording to the letter, line breaks
    // included. For an unknown key translate returns the source itself, so a mismatch shows up as
    // English text and fails. The %1 stays in place, as nothing fills it in here.
    struct Row {
        const char* source;
        const char* german;
    };
    for (const Row& row : {
             Row{"%1 already exists.\nDo you want to replace it?",
                 "Die Datei %1 existiert bereits.\nSoll sie überschrieben werden?"},
             Row{"%1\nFile not found.\nPlease verify the correct file name was given.",
                 "%1\nDie Datei konnte nicht gefunden werden.\nStellen Sie sicher, dass der Dateiname richtig ist."},
         }) {
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", row.source), QString::fromUtf8(row.german));
    }
}

}  // namespace
}  // namespace korvane
