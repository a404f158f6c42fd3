#pragma once
// Work that would hold the event loop for seconds (reading a large file, converting a
// picture) runs on a QThread of its own, while the command that started it waits for it
// in a nested event loop, as a dialog's exec() waits: the window keeps painting. For the
// first half second input waits in the window system's queue, so short work passes with
// the busy pointer alone; then a progress window names the step and offers to cancel it,
// and the main window's commands are disabled until the work has ended. "Datei" ->
// "Exit" and the main window's close box stay: they end the program.

#include <atomic>
#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>

class QAction;
class QWidget;

namespace korvane {

enum class WorkStep {
    Reading,     // "Datei wird gelesen"
    Converting,  // "Bild wird umgewandelt"
    Writing,     // "Datei wird geschrieben": a temporary file beside the target exists
    Checking,    // "Datei wird geprüft": it is read back before it replaces the target
};

// The job's side of the work: what it reports, by a signal the window receives on its
// own thread, and whether it should go on.
class WorkReport final : public QObject {
    Q_OBJECT

public:
    // Enters `step` with how far the job has come in it (0 to 1, negative where it cannot
    // tell). Returns false once the user cancelled or the program is ending: the job
    // should stop where it stands, leaving every file as it was. Called on the job's thread.
    bool report(WorkStep step, double fraction = -1.0);

    // Asks the job to stop at its next report. Safe from any thread.
    void stop() { stop_ = true; }

signals:
    // Sent only when the step or the shown fraction (in thousandths) has changed.
    void progressed(korvane::WorkStep step, double fraction);

private:
    std::atomic<bool> stop_{false};
    WorkStep shownStep_ = WorkStep::Reading;
    int shownPermille_ = -2;  // none sent yet
};

// The commands that wait while work runs: every button in `area`, and `actions`.
struct HeldCommands {
    QWidget* area = nullptr;
    std::vector<QPointer<QAction>> actions;
};

// Runs `job` on a new thread and waits for it in a nested event loop, with `first` as
// the step shown until the job reports another; the progress window is shown over
// `held.area`'s window. The job must own what it reads and writes (captured by value or
// shared), since it may outlive the command that started it. Returns true when the job
// has ended (whether it finished or stopped on a cancel); false when the program's event
// loop was ended meanwhile ("Exit", the close box): the job has been told to stop, and
// end_running_work() waits for it.
bool run_awaited(const HeldCommands& held, WorkStep first, std::function<void(WorkReport&)> job);

// For main() after the event loop has ended, and for tests: hides the windows at once,
// then waits for work still running, which stops at its next report (a temporary file it
// was writing is removed, the target is left as it was).
void end_running_work();

}  // namespace korvane
