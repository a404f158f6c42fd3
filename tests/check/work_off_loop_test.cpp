// Reading and converting run off the event loop's thread while the command waits for
// them: through a slow decoder the test holds, the progress window shows, the window
// paints and takes no other command, "Abbrechen" leaves the target as it was, and the
// end of the program during the work ends the loop at once and leaves no trace.
// tests/e2e drives the same with a real mouse and keyboard under a window manager.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "check/background_work.hpp"
#include "core/conversion/conversion.hpp"
#include "tests/check/pictures.hpp"
#include "tests/check/window_fixture.hpp"
#include "tests/write/file_access.hpp"

namespace korvane::test {
namespace {

using namespace std::chrono_literals;

// The engine's decoder behind a gate the test opens: until then the conversion is "slow".
struct HeldDecoder {
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> started = std::make_shared<std::atomic<bool>>(false);

    PictureDecoder decoder() const {
        return [released = released, started = started](std::span<const std::uint8_t> source, const ImageInfo& info,
                                                         Format target) {
            *started = true;
            while (!*released) std::this_thread::sleep_for(2ms);
            return decode_picture(source, info, target);
        };
    }
    void release() const { *released = true; }
};

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

QDialog* shownProgressWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("progress") && widget->isVisible()) return qobject_cast<QDialog*>(widget);
    return nullptr;
}

// Runs `step` on each turn of the event loop until it returns true.
void everyTurn(std::function<bool()> step) {
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, step] {
        if (!step()) return;
        poll->stop();
        poll->deleteLater();
    });
    poll->start(5);
}

void clickWithTheMouse(QWidget* widget) {
    const QPointF centre = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

class WorkOffTheLoop : public PrintCheckWindow {
protected:
    void SetUp() override {
        window.show();
        window.printCheck().setDecoder(decoder.decoder());
        source = dir.write("bild.bmp", encodedPicture(600, 400, "bmp"));
        target = dir.write("ziel.jpg", old_target);
    }

    std::set<std::string> untouchedFolder() const { return {"bild.bmp", "ziel.jpg"}; }

    void exitDuringTheWork(const std::function<bool()>& due);

    QAction* menuAction(const QString& menuName) {
        return window.menuBar()->findChild<QMenu*>(menuName)->menuAction();
    }
    QAction* exitEntry() { return window.menuBar()->findChild<QMenu*>(QStringLiteral("filemenu"))->actions().front(); }

    HeldDecoder decoder;
    TempDir dir;
    std::filesystem::path source;
    std::filesystem::path target;
    const Bytes old_target = bytes_of("the target as it was");
};

TEST_F(WorkOffTheLoop, TheProgressWindowShowsTheStepAndTheWindowPaintsAndTakesNoCommand) {
    choose(qpath(source));
    PaintCounter paints(window.innerArea());
    QString step;
    QString cancelText;
    bool closeBoxBlocked = true;
    bool button1Enabled = true;
    bool button2Enabled = true;
    bool infoEnabled = true;
    bool exitEnabled = false;
    int paintsWhileWaiting = -1;
    everyTurn([&] {
        QDialog* progress = shownProgressWindow();
        if (progress == nullptr) return false;
        if (step.isEmpty()) {
            step = progress->findChild<QLabel*>(QStringLiteral("progress_step"))->text();
            cancelText = progress->findChild<QPushButton*>(QStringLiteral("progress_cancel"))->text();
            // Qt drops the close box's event for a window under a modal one.
            closeBoxBlocked = QApplication::activeModalWidget() != nullptr || progress->isModal();
            button1Enabled = button1()->isEnabled();
            button2Enabled = row(200).empty() || window.innerArea()->findChild<QPushButton*>(QStringLiteral("button2"))->isEnabled();
            infoEnabled = menuAction(QStringLiteral("helpmenu"))->isEnabled();
            exitEnabled = menuAction(QStringLiteral("filemenu"))->isEnabled() && exitEntry()->isEnabled();
            // A command now would find no answer queued and fail the test.
            clickWithTheMouse(button1());
            paints.count = 0;
            window.innerArea()->update();
            return false;
        }
        if (paints.count == 0) return false;  // the paint is still to come
        paintsWhileWaiting = paints.count;
        decoder.release();
        return true;
    });
    dialogs.saveAnswers.push_back({qpath(target), {}});
    pressConvert(200);

    EXPECT_EQ(step, QStringLiteral("Bild wird umgewandelt"));
    EXPECT_EQ(cancelText, QStringLiteral("Abbrechen"));
    EXPECT_FALSE(closeBoxBlocked) << "the main window's close box must still end the program";
    EXPECT_FALSE(button1Enabled);
    EXPECT_FALSE(button2Enabled);
    EXPECT_FALSE(infoEnabled);
    EXPECT_TRUE(exitEnabled) << "\"Datei\" -> \"Exit\" must still end the program";
    EXPECT_TRUE(button1()->isEnabled()) << "the commands come back when the work has ended";
    EXPECT_TRUE(menuAction(QStringLiteral("helpmenu"))->isEnabled());
    EXPECT_GT(paintsWhileWaiting, 0);
    EXPECT_TRUE(dialogs.callsOf(testing::DialogCall::Kind::OpenFile).size() == 1) << "button1 took no command";
    EXPECT_EQ(shownProgressWindow(), nullptr);
    EXPECT_NE(read_file(target), old_target) << "released, the conversion went through";
    EXPECT_EQ(row(280).size(), 1U) << "and the written file's block is shown";
}

TEST_F(WorkOffTheLoop, CancelLeavesTheTargetAsItWasWithNoTemporaryAndSaysNothing) {
    choose(qpath(source));
    const auto before = shownWidgets(window.innerArea());
    everyTurn([&] {
        QDialog* progress = shownProgressWindow();
        if (progress == nullptr) return false;
        progress->findChild<QPushButton*>(QStringLiteral("progress_cancel"))->click();
        // The decoder cannot be interrupted; the conversion stops where it next asks.
        decoder.release();
        return true;
    });
    dialogs.saveAnswers.push_back({qpath(target), {}});
    pressConvert(200);

    EXPECT_EQ(read_file(target), old_target);
    EXPECT_EQ(names_in(dir.path()), untouchedFolder());
    EXPECT_TRUE(dialogs.callsOf(testing::DialogCall::Kind::Warning).empty());
    EXPECT_EQ(shownWidgets(window.innerArea()), before);
    EXPECT_EQ(shownProgressWindow(), nullptr);
}

// Escape and the progress window's close box mean "Abbrechen" too, and leave it shown
// until the work has stopped.
TEST_F(WorkOffTheLoop, EscapeCancelsAndTheProgressWindowStaysUntilTheWorkStops) {
    choose(qpath(source));
    bool stayedAfterEscape = false;
    bool cancelDisabled = false;
    everyTurn([&] {
        QDialog* progress = shownProgressWindow();
        if (progress == nullptr) return false;
        progress->reject();
        progress->close();
        stayedAfterEscape = progress->isVisible();
        cancelDisabled = !progress->findChild<QPushButton*>(QStringLiteral("progress_cancel"))->isEnabled();
        decoder.release();
        return true;
    });
    dialogs.saveAnswers.push_back({qpath(target), {}});
    pressConvert(200);

    EXPECT_TRUE(stayedAfterEscape);
    EXPECT_TRUE(cancelDisabled);
    EXPECT_EQ(read_file(target), old_target);
    EXPECT_EQ(names_in(dir.path()), untouchedFolder());
}

TEST_F(WorkOffTheLoop, ClosingTheWindowDuringTheWorkEndsTheLoopAtOnceAndLeavesNoTrace) {
    choose(qpath(source));
    everyTurn([&] {
        if (shownProgressWindow() == nullptr) return false;
        window.close();
        return true;
    });
    QTimer::singleShot(0, qApp, [&] {
        dialogs.saveAnswers.push_back({qpath(target), {}});
        pressConvert(200);
    });
    // The decoder is still held: the loop ends without waiting for it.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(*decoder.started);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(read_file(target), old_target);
    EXPECT_EQ(names_in(dir.path()), untouchedFolder());

    // Let go, the conversion has been told to stop before it writes.
    decoder.release();
    end_running_work();
    EXPECT_EQ(read_file(target), old_target);
    EXPECT_EQ(names_in(dir.path()), untouchedFolder());
}

// "Datei" -> "Exit" once `due` says so, then the end as main() makes it: the loop has
// ended at once, the decoder still held; let go, the job stops without writing.
void WorkOffTheLoop::exitDuringTheWork(const std::function<bool()>& due) {
    choose(qpath(source));
    everyTurn([&] {
        if (!due()) return false;
        exitEntry()->trigger();
        return true;
    });
    QTimer::singleShot(0, qApp, [&] {
        dialogs.saveAnswers.push_back({qpath(target), {}});
        pressConvert(200);
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(read_file(target), old_target);
    decoder.release();
    end_running_work();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(read_file(target), old_target);
    EXPECT_EQ(names_in(dir.path()), untouchedFolder());
}

TEST_F(WorkOffTheLoop, ExitBeforeTheProgressWindowShowsEndsTheLoopAtOnce) {
    exitDuringTheWork([&] { return decoder.started->load(); });
}

TEST_F(WorkOffTheLoop, ExitWhileTheProgressWindowShowsEndsTheLoopAtOnce) {
    exitDuringTheWork([] { return shownProgressWindow() != nullptr; });
}

}  // namespace
}  // namespace korvane::test
