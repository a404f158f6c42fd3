// "Exit" and the close box both end the event loop, with nothing asked on the way.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "shell/main_window.hpp"
#include "tests/window/fake_dialogs.hpp"
#include "tests/window/qt_printers.hpp"
#include "tests/window/menu_lookup.hpp"

namespace korvane {
namespace {

// Runs `action` from inside the event loop and returns the loop's exit code.
template <typename Action>
int runLoopAndThen(Action action) {
    QTimer::singleShot(0, qApp, action);
    return QApplication::exec();
}

class WindowEnd : public ::testing::Test {
protected:
    testing::FakeDialogs dialogs;
    MainWindow window{dialogs};
};

TEST_F(WindowEnd, ExitEndsTheEventLoopNormally) {
    window.show();
    QAction* exit = testing::menuEntry(window, "Datei", "Exit");
    ASSERT_NE(exit, nullptr);

    EXPECT_EQ(runLoopAndThen([exit] { exit->trigger(); }), 0);
    EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(WindowEnd, ExitAlsoEndsTheLoopFromWithinAnotherCommand) {
    // A nested loop stands for a command still running, like a modal box being open.
    window.show();
    QAction* exit = testing::menuEntry(window, "Datei", "Exit");
    ASSERT_NE(exit, nullptr);

    bool nestedLoopEnded = false;
    const int code = runLoopAndThen([&] {
        QEventLoop nested;
        QTimer::singleShot(0, &nested, [exit] { exit->trigger(); });
        nested.exec();
        nestedLoopEnded = true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(nestedLoopEnded);
}

TEST_F(WindowEnd, ClosingTheWindowEndsTheEventLoop) {
    window.show();
    EXPECT_EQ(runLoopAndThen([this] { window.close(); }), 0);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(dialogs.calls.empty());
}

}  // namespace
}  // namespace korvane
