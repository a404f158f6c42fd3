#pragma once
// Work that would hold the event loop for seconds (reading a large file, converting a
// picture) runs on a thread of its own, while the callback that started it waits for it
// on the event loop: the window keeps painting but takes no command meanwhile, and after
// half a second a progress window names the step and offers to cancel it. The main
// window's close box (and "Exit", before the progress window shows) still end the program.

#include <functional>

class QWidget;

namespace korvane {

enum class WorkStep {
    Reading,     // "Datei wird gelesen"
    Converting,  // "Bild wird umgewandelt"
    Writing,     // "Datei wird geschrieben": a temporary file beside the target exists
    Checking,    // "Datei wird geprüft": it is read back before it replaces the target
};

struct WorkState;

// The job's side of the work: what it reports and whether it should go on.
class WorkReport {
public:
    explicit WorkReport(WorkState& state) : state_(state) {}

    // Enters `step` with how far the job has come in it (0 to 1, negative where it cannot
    // tell). Returns false once the user cancelled or the program is ending: the job
    // should stop where it stands, leaving every file as it was. Safe from any thread.
    bool report(WorkStep step, double fraction = -1.0);

private:
    WorkState& state_;
};

// Runs `job` on a new thread and waits for it on the event loop of the calling thread,
// with `first` as the step shown until the job reports another. The job must own what it
// reads and writes (captured by value or shared), since it may outlive the window.
// Returns true when the job has ended (whether it finished or stopped on a cancel);
// false when the event loop was ended meanwhile ("Exit", the close box): the program is
// ending, the job has been told to stop and end_running_work() settles it.
bool run_awaited(QWidget* window, WorkStep first, std::function<void(WorkReport&)> job);

// For main(), after the event loop has ended with `status`. Work still running was told
// to stop; while it writes beside a target it is waited for (it stops at its next
// report, removing its temporary file). Work that touches no file then is not waited
// for: the program ends at once with `status`, and this does not return.
void end_running_work(int status);

// As end_running_work() but always waits for the work to end: for tests, which cannot
// end their process.
void wait_for_running_work();

}  // namespace korvane
