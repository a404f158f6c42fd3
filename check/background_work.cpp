#include "check/background_work.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "check/progress_window.hpp"
#include "check/texts.hpp"

namespace korvane {
namespace {

// How long a piece of work runs before the progress window shows: shorter work passes
// with the busy pointer alone, without a window flashing up.
constexpr int progress_window_delay_ms = 500;

const QString& step_text(WorkStep step) {
    switch (step) {
        case WorkStep::Reading: return texts::reading_step;
        case WorkStep::Converting: return texts::converting_step;
        case WorkStep::Writing: return texts::writing_step;
        case WorkStep::Checking: return texts::checking_step;
    }
    return texts::reading_step;
}

// The arrow with an hourglass: busy, but the progress window's button still takes a click.
class BusyPointer {
public:
    BusyPointer() { QGuiApplication::setOverrideCursor(Qt::BusyCursor); }
    ~BusyPointer() { QGuiApplication::restoreOverrideCursor(); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
};

// Disables the held commands for its lifetime; enables again only those it disabled.
class CommandsDisabled {
public:
    explicit CommandsDisabled(const HeldCommands& held) {
        if (held.area != nullptr) {
            for (QAbstractButton* button : held.area->findChildren<QAbstractButton*>()) {
                if (!button->isEnabled()) continue;
                button->setEnabled(false);
                buttons_.emplace_back(button);
            }
        }
        for (const QPointer<QAction>& action : held.actions) {
            if (!action || !action->isEnabled()) continue;
            action->setEnabled(false);
            actions_.push_back(action);
        }
    }
    ~CommandsDisabled() {
        for (const QPointer<QAbstractButton>& button : buttons_)
            if (button) button->setEnabled(true);
        for (const QPointer<QAction>& action : actions_)
            if (action) action->setEnabled(true);
    }
    CommandsDisabled(const CommandsDisabled&) = delete;
    CommandsDisabled& operator=(const CommandsDisabled&) = delete;

private:
    std::vector<QPointer<QAbstractButton>> buttons_;
    std::vector<QPointer<QAction>> actions_;
};

// A job and its thread. The report lives on the window's thread; the job only calls it.
struct Work {
    std::function<void(WorkReport&)> job;
    WorkReport report;
    std::unique_ptr<QThread> thread;
};

// Work whose command was ended with the program; end_running_work() waits for it.
std::vector<std::unique_ptr<Work>>& running_work() {
    static std::vector<std::unique_ptr<Work>> running;
    return running;
}

}  // namespace

bool WorkReport::report(WorkStep step, double fraction) {
    const int permille = fraction < 0 ? -1 : static_cast<int>(std::lround(std::min(fraction, 1.0) * 1000));
    if (step != shownStep_ || permille != shownPermille_) {
        shownStep_ = step;
        shownPermille_ = permille;
        emit progressed(step, permille < 0 ? -1.0 : permille / 1000.0);
    }
    return !stop_;
}

bool run_awaited(const HeldCommands& held, WorkStep first, std::function<void(WorkReport&)> job) {
    auto work = std::make_unique<Work>();
    work->job = std::move(job);
    Work* const running = work.get();
    work->thread.reset(QThread::create([running] { running->job(running->report); }));

    QWidget* const window = held.area != nullptr ? held.area->window() : nullptr;
    ProgressWindow progress(window, [running] { running->report.stop(); });
    progress.show_step(step_text(first), -1.0);
    QObject::connect(&running->report, &WorkReport::progressed, &progress,
                     [&progress](WorkStep step, double fraction) { progress.show_step(step_text(step), fraction); });

    const BusyPointer busy;
    QEventLoop loop;
    bool finished = false;
    QObject::connect(work->thread.get(), &QThread::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer delay;
    delay.setSingleShot(true);
    QObject::connect(&delay, &QTimer::timeout, &loop, &QEventLoop::quit);
    work->thread->start();
    if (!work->thread->isRunning() && !work->thread->isFinished()) {
        // No thread to be had: the work is done here, the window waiting for it unpainted.
        running->job(running->report);
        return true;
    }
    delay.start(progress_window_delay_ms);

    // Both loops also end when the program's loop is ended ("Exit", the close box); once
    // it has been, a new one returns at once.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        const CommandsDisabled disabled(held);
        progress.show();
        loop.exec();
        progress.hide();
    }
    if (!finished) {
        // The program is ending: the job stops at its next report, and main() waits for it.
        running->report.stop();
        running_work().push_back(std::move(work));
        return false;
    }
    work->thread->wait();
    return true;
}

void end_running_work() {
    auto& running = running_work();
    if (running.empty()) return;
    for (const auto& work : running) work->report.stop();
    // The user sees the program end now, though the job may take a moment to stop.
    for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    for (const auto& work : running) work->thread->wait();
    running.clear();
}

}  // namespace korvane
