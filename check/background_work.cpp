#include "check/background_work.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "check/texts.hpp"
#include "check/progress_window.hpp"
#include "check/core/write/worker_threads.hpp"

namespace korvane {

struct WorkState {
    std::atomic<WorkStep> step{WorkStep::Reading};
    std::atomic<int> permille{-1};  // how far the step has come; -1 unknown
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
};

namespace {

using namespace std::chrono_literals;

// How long a piece of work runs before the progress window shows: shorter work passes
// with the busy pointer alone, without a window flashing up.
constexpr int progress_window_delay_ms = 500;
constexpr int poll_interval_ms = 20;

bool touches_files(WorkStep step) { return step == WorkStep::Writing || step == WorkStep::Checking; }

const QString& step_text(WorkStep step) {
    switch (step) {
        case WorkStep::Reading: return texts::reading_step;
        case WorkStep::Converting: return texts::converting_step;
        case WorkStep::Writing: return texts::writing_step;
        case WorkStep::Checking: return texts::checking_step;
    }
    return texts::reading_step;
}

// Keeps the user's input from every window but the progress window while the work runs,
// so no second command starts; painting, timers and the end of the program go on.
class InputBlocker final : public QObject {
public:
    InputBlocker() { qApp->installEventFilter(this); }
    ~InputBlocker() override { qApp->removeEventFilter(this); }
    InputBlocker(const InputBlocker&) = delete;
    InputBlocker& operator=(const InputBlocker&) = delete;

    void allow(QWidget* window) { allowed_ = window; }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (!is_input(event->type())) return false;
        auto* widget = qobject_cast<QWidget*>(receiver);
        return !(allowed_ && widget != nullptr && widget->window() == allowed_);
    }

private:
    static bool is_input(QEvent::Type type) {
        switch (type) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Shortcut:
            case QEvent::ShortcutOverride:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
                return true;
            default:
                return false;
        }
    }

    QPointer<QWidget> allowed_;
};

class BusyPointer {
public:
    BusyPointer() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QGuiApplication::restoreOverrideCursor(); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
};

// Work whose waiting callback was ended with the program; main() settles it.
struct RunningWork {
    std::shared_ptr<WorkState> state;
    std::thread thread;
};

std::mutex running_mutex;
RunningWork running;

void keep_for_the_end(std::shared_ptr<WorkState> state, std::thread thread) {
    const std::lock_guard lock(running_mutex);
    running.state = std::move(state);
    running.thread = std::move(thread);
}

}  // namespace

bool WorkReport::report(WorkStep step, double fraction) {
    // The step is stored before `stop` is read, and end_running_work() sets `stop`
    // before it reads the step: so either this report sees the stop, or the ending sees
    // that a file is being written and waits.
    state_.step.store(step);
    state_.permille.store(fraction < 0 ? -1 : static_cast<int>(std::lround(std::min(fraction, 1.0) * 1000)));
    return !state_.stop.load();
}

bool run_awaited(QWidget* window, WorkStep first, std::function<void(WorkReport&)> job) {
    auto state = std::make_shared<WorkState>();
    state->step = first;
    const auto work = [state, job = std::move(job)] {
        WorkReport report(*state);
        job(report);
        state->finished = true;
    };
    std::thread thread = start_thread(work);
    if (!thread.joinable()) {
        // No thread to be had: the work is done here, the window waiting for it unpainted.
        const BusyPointer busy;
        work();
        return true;
    }

    const BusyPointer busy;
    InputBlocker blocker;
    std::unique_ptr<ProgressWindow> progress;
    QElapsedTimer running_for;
    running_for.start();

    QEventLoop loop;
    QTimer poll;
    poll.setInterval(poll_interval_ms);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (state->finished) {
            loop.quit();
            return;
        }
        if (!progress && running_for.elapsed() >= progress_window_delay_ms) {
            progress = std::make_unique<ProgressWindow>(window != nullptr ? window->window() : nullptr,
                                                        [state] { state->stop = true; });
            blocker.allow(progress.get());
        }
        if (progress) {
            const int permille = state->permille;
            progress->show_step(step_text(state->step), permille < 0 ? -1.0 : permille / 1000.0);
            if (!progress->isVisible()) progress->show();
        }
    });
    poll.start();
    // Ends when the job has, or when the program's loop is ended ("Exit", the close box).
    loop.exec();
    poll.stop();
    if (progress) progress->hide();

    if (!state->finished) {
        state->stop = true;
        keep_for_the_end(std::move(state), std::move(thread));
        return false;
    }
    thread.join();
    return true;
}

void end_running_work(int status) {
    std::unique_lock lock(running_mutex);
    if (!running.thread.joinable()) return;
    running.state->stop = true;
    while (!running.state->finished && touches_files(running.state->step)) std::this_thread::sleep_for(1ms);
    if (!running.state->finished) {
        // Reading or converting in memory: nothing on disk to tidy, nothing to wait for.
        std::_Exit(status);
    }
    running.thread.join();
}

void wait_for_running_work() {
    const std::lock_guard lock(running_mutex);
    if (!running.thread.joinable()) return;
    running.state->stop = true;
    running.thread.join();
    running = {};
}

}  // namespace korvane
