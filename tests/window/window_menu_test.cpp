// The menu bar: two cascades with exactly their entries, reachable by mouse only.

#include <gtest/gtest.h>

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

#include "shell/main_window.hpp"
#include "tests/window/fake_dialogs.hpp"
#include "tests/window/qt_printers.hpp"

namespace korvane {
namespace {

// The window is never shown here: texts, shortcuts and object names can be read from the menus
// without it.
class WindowMenus : public ::testing::Test {
protected:
    testing::FakeDialogs dialogs;
    MainWindow window{dialogs};
};

// Takes the texts as they are, so a mnemonic's & or a separator's empty text would break the
// comparisons.
QStringList textsOf(const QList<QAction*>& actions) {
    QStringList texts;
    for (const QAction* action : actions) {
        texts << action->text();
    }
    return texts;
}

TEST_F(WindowMenus, MenuBarHoldsDateiThenInfo) {
    QMenuBar* bar = window.menuBar();
    EXPECT_EQ(bar->objectName(), QStringLiteral("menubar"));
    EXPECT_EQ(textsOf(bar->actions()), (QStringList{"Datei", "Info"}));
}

struct MenuContents {
    const char* name;  // objectName
    QString title;
    QStringList entries;  // in order
};

void PrintTo(const MenuContents& menu, std::ostream* out) { *out << menu.name; }

// Runs each check once per menu in the table at the end.
class EachMenu : public WindowMenus, public ::testing::WithParamInterface<MenuContents> {
protected:
    // Searches by objectName so that the title can be checked on its own. The menu must be a
    // direct child of the menu bar; otherwise this is null, which is why each test asserts the
    // result first.
    QMenu* menu() const {
        return window.menuBar()->findChild<QMenu*>(QString::fromLatin1(GetParam().name), Qt::FindDirectChildrenOnly);
    }
};

TEST_P(EachMenu, HoldsExactlyItsEntriesInOrder) {
    QMenu* cascade = menu();
    ASSERT_NE(cascade, nullptr);
    EXPECT_EQ(cascade->title(), GetParam().title);
    EXPECT_EQ(textsOf(cascade->actions()), GetParam().entries);
}

TEST_P(EachMenu, HasNoTearOffAndNoSeparator) {
    QMenu* cascade = menu();
    ASSERT_NE(cascade, nullptr);
    EXPECT_FALSE(cascade->isTearOffEnabled());
    for (const QAction* entry : cascade->actions()) {
        EXPECT_FALSE(entry->isSeparator()) << entry->text().toStdString();
    }
}

TEST_P(EachMenu, NeitherTitleNorEntriesHaveShortcutsOrMnemonics) {
    QMenu* cascade = menu();
    ASSERT_NE(cascade, nullptr);
    QList<QAction*> actions = cascade->actions();
    // The title is an action of its own, not among the menu's entries; added here, it goes through
    // the same checks.
    actions.prepend(cascade->menuAction());
    for (const QAction* action : actions) {
        const std::string text = action->text().toStdString();
        EXPECT_TRUE(action->shortcuts().isEmpty()) << text;
        EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty()) << text;
        // Stricter than the line before: "&&" shows a plain ampersand and makes no mnemonic, but
        // is refused here as well.
        EXPECT_FALSE(action->text().contains(QLatin1Char('&'))) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(MenuBar, EachMenu,
                         ::testing::Values(MenuContents{"filemenu", "Datei", {"Exit"}},
                                           MenuContents{"helpmenu", "Info", {"Version", "Homepage"}}),
                         [](const ::testing::TestParamInfo<MenuContents>& info) {
                             // GoogleTest appends this to the test name, as in
                             // HoldsExactlyItsEntriesInOrder/filemenu, so names must be unique and
                             // without spaces.
                             return std::string(info.param.name);
                         });

// Searches the whole window at every depth, so it also covers actions outside the two menus and
// QShortcut objects, which belong to no action.
TEST_F(WindowMenus, NoKeyIsBoundAnywhereInTheWindow) {
    EXPECT_TRUE(window.findChildren<QShortcut*>().isEmpty());
    for (const QAction* action : window.findChildren<QAction*>()) {
        EXPECT_TRUE(action->shortcuts().isEmpty()) << action->text().toStdString();
    }
}

}  // namespace
}  // namespace korvane
