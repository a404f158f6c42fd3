// The real dialogs, shown offscreen and answered by the test the way a user would.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>

#include "shell/main_window.hpp"
#include "shell/qt_dialogs.hpp"
#include "tests/window/fake_dialogs.hpp"
#include "tests/window/qt_printers.hpp"
#include "tests/window/when_shown.hpp"

namespace korvane {
namespace {

// Tests call `dialogs` directly and use the window only as the parent. The fake is declared before
// the window because the window is constructed with it and must be destroyed first.
class RealDialogs : public ::testing::Test {
protected:
    void SetUp() override { window.show(); }

    testing::FakeDialogs unusedByTheWindow;
    MainWindow window{unusedByTheWindow};
    QtDialogs dialogs;
};

TEST_F(RealDialogs, InformationIsAModalBoxOverTheWindowWithOneButton) {
    bool seen = false;
    // The handler has to be set up before the call that opens the box, since that call blocks
    // until the box is closed. It runs inside that call, so capturing locals by reference is
    // sound. `seen` catches a call that returns without showing a box, in which case none of the
    // checks in the handler would have run.
    whenShown<QMessageBox>([&](QMessageBox* box) {
        seen = true;
        // The call below passes a widget inside the window, yet the box must belong to the window
        // itself.
        EXPECT_EQ(box->parentWidget(), &window);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Info"));
        EXPECT_EQ(box->text(), QStringLiteral("Version 0.7"));
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->buttons().size(), 1);
        box->buttons().front()->click();
    });
    // Asked from a widget inside the window, as the print check will.
    dialogs.information(window.innerArea(), QStringLiteral("Info"), QStringLiteral("Version 0.7"));
    EXPECT_TRUE(seen);
}

TEST_F(RealDialogs, WarningShowsTheWarningIcon) {
    bool seen = false;
    whenShown<QMessageBox>([&](QMessageBox* box) {
        seen = true;
        // Checks in a handler are EXPECT, not ASSERT: an ASSERT that fails returns at once, the
        // click would be skipped and the modal box would stay open with the test stuck in it.
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->text(), QStringLiteral("Fehler"));
        box->buttons().front()->click();
    });
    dialogs.warning(&window, QStringLiteral("Titel"), QStringLiteral("Fehler"));
    EXPECT_TRUE(seen);
}

// A path in a message may look like markup; every box shows its text as written.
TEST_F(RealDialogs, EveryBoxShowsItsTextAsWrittenNotAsMarkup) {
    // The h1 tag is one that Qt's automatic format detection takes for rich text, so a box left at
    // its default format fails here.
    const QString text = QStringLiteral("Die Datei „/tmp/<h1>kaputt.jpg“ kann nicht geprüft werden.");
    const std::vector<std::function<void()>> asks = {
        [&] { dialogs.information(&window, QStringLiteral("Info"), text); },
        [&] { dialogs.warning(&window, QStringLiteral("Korvane"), text); },
        [&] { static_cast<void>(dialogs.askYesNo(&window, QStringLiteral("Info"), text)); },
    };
    for (const auto& ask : asks) {
        bool seen = false;
        whenShown<QMessageBox>([&](QMessageBox* box) {
            seen = true;
            // QMessageBox::text() gives back the same string whatever the format, so the check has
            // to look at the label that draws it. The label is found by Qt's internal object name;
            // if that finds nothing, the null test makes this a failed check and not a crash.
            const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            EXPECT_TRUE(label != nullptr && label->textFormat() == Qt::PlainText && label->text() == text);
            // For the question this presses whichever button comes first; the answer does not
            // matter here and is discarded above.
            box->buttons().front()->click();
        });
        ask();
        EXPECT_TRUE(seen);
    }
}

struct YesNoCase {
    const char* name;
    QMessageBox::StandardButton pressed;
    bool expected;
};

// Lets GoogleTest print a row by its name instead of dumping the struct's bytes.
void PrintTo(const YesNoCase& row, std::ostream* out) { *out << row.name; }

// Each row gets a fresh fixture, with its own window shown by the inherited SetUp().
class RealQuestion : public RealDialogs, public ::testing::WithParamInterface<YesNoCase> {};

TEST_P(RealQuestion, IsAQuestionWithYesAndNoAndTellsThemApart) {
    const YesNoCase& row = GetParam();
    whenShown<QMessageBox>([&](QMessageBox* box) {
        EXPECT_EQ(box->parentWidget(), &window);
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Info"));
        EXPECT_EQ(box->text(), QStringLiteral("Frage?"));
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        box->button(row.pressed)->click();
    });
    // The two rows expect opposite results for the same question, so an implementation that
    // returns a fixed answer cannot pass both.
    EXPECT_EQ(dialogs.askYesNo(&window, QStringLiteral("Info"), QStringLiteral("Frage?")), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Answers, RealQuestion,
                         ::testing::Values(YesNoCase{"Yes", QMessageBox::Yes, true},
                                           YesNoCase{"No", QMessageBox::No, false}),
                         [](const ::testing::TestParamInfo<YesNoCase>& info) { return std::string(info.param.name); });

class RealFileDialogs : public RealDialogs {
protected:
    // The base SetUp() must be called by hand, as this override replaces it and the window would
    // stay hidden. The picture is left empty: the open dialog only needs a file that exists. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override {
        RealDialogs::SetUp();
        ASSERT_TRUE(folder.isValid());
        QFile picture(folder.filePath(QStringLiteral("bild.jpg")));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    }

    FileDialogRequest request() const {
        return {QStringLiteral("Bild wählen"), folder.path(),
                {QStringLiteral("Grafik Dateien (*.jpg *.png)"), QStringLiteral("Alle Dateien (*)")},
                QStringLiteral("jpg")};
    }

    // Made anew for each test and deleted with its contents when the fixture is destroyed, so no
    // test sees another's files.
    QTemporaryDir folder;
};

TEST_F(RealFileDialogs, OpenDialogShowsTheRequestAndReturnsTheChosenFile) {
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Bild wählen"));
        // Compared as QDir, not as strings, so that a different spelling of the same folder does
        // not fail the test.
        EXPECT_EQ(QDir(dialog->directory()), QDir(folder.path()));
        EXPECT_EQ(dialog->nameFilters(), request().filters);
        EXPECT_EQ(dialog->selectedNameFilter(), request().filters.front());
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        dialog->selectFile(QStringLiteral("bild.jpg"));
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it; it still runs its own
    });
    const QString chosen = dialogs.openFileName(window.innerArea(), request());
    // The result is expected with the platform's own separators, which are backslashes on Windows,
    // while QTemporaryDir gives forward slashes.
    EXPECT_EQ(chosen, QDir::toNativeSeparators(folder.filePath(QStringLiteral("bild.jpg"))));
}

TEST_F(RealFileDialogs, CancelledOpenDialogReturnsNothing) {
    whenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_TRUE(dialogs.openFileName(&window, request()).isEmpty());
}

TEST_F(RealFileDialogs, SaveDialogAddsTheDefaultSuffixAndReportsTheFilter) {
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("jpg"));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Bild wählen"));
        // Typed without a suffix, so the ".jpg" expected below can only come from the dialog. No
        // neu.jpg exists in the folder, so there is nothing to overwrite and no second box to
        // answer; whenShown() answers just one dialog.
        dialog->selectFile(QStringLiteral("neu"));
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it; it still runs its own
    });
    const SaveAnswer answer = dialogs.saveFileName(&window, request());
    EXPECT_EQ(answer.path, QDir::toNativeSeparators(folder.filePath(QStringLiteral("neu.jpg"))));
    // No filter was picked in the handler, so the first one is reported.
    EXPECT_EQ(answer.selectedFilter, request().filters.front());
}

TEST_F(RealFileDialogs, SaveDialogGivesANameWithoutSuffixThatOfTheChosenFilter) {
    FileDialogRequest asked = request();
    asked.filters = {QStringLiteral("JPG (*.jpg)"), QStringLiteral("PNG (*.png)"), QStringLiteral("Alle Dateien (*)")};
    struct Row {
        int filter;
        const char* expected;
    };
    // The first two filters name a suffix of their own, so "neu" becomes neu.jpg and neu.png.
    // "Alle Dateien (*)" names none, and the request's default "jpg" applies again.
    for (const Row row : {Row{0, "neu.jpg"}, Row{1, "neu.png"}, Row{2, "neu.jpg"}}) {
        // Set up again on each pass, because the timer behind it stops after its first dialog.
        whenShown<QFileDialog>([&](QFileDialog* dialog) {
            // As a user picks it from the list: the dialog hears of it through filterSelected.
            dialog->selectNameFilter(asked.filters[row.filter]);
            emit dialog->filterSelected(asked.filters[row.filter]);
            dialog->selectFile(QStringLiteral("neu"));
            static_cast<QDialog*>(dialog)->accept();
        });
        const SaveAnswer answer = dialogs.saveFileName(&window, asked);
        EXPECT_EQ(answer.path, QDir::toNativeSeparators(folder.filePath(QString::fromLatin1(row.expected))));
        EXPECT_EQ(answer.selectedFilter, asked.filters[row.filter]);
    }
}

TEST_F(RealFileDialogs, CancelledSaveDialogReturnsNothing) {
    whenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    const SaveAnswer answer = dialogs.saveFileName(&window, request());
    EXPECT_TRUE(answer.path.isEmpty());
    // The filter must come back empty too, although the dialog had one selected when it was
    // cancelled.
    EXPECT_TRUE(answer.selectedFilter.isEmpty());
}

}  // namespace
}  // namespace korvane
