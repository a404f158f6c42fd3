#pragma once
// The window that shows a long piece of work in front of the main window, which takes no
// command meanwhile: its step, how far it has come where that is known, and "Abbrechen".

#include <functional>

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace korvane {

class ProgressWindow final : public QDialog {
public:
    // `onCancel` runs, once, when the user asks to cancel.
    ProgressWindow(QWidget* parent, std::function<void()> onCancel);

    // `fraction` 0 to 1, or negative for a step that cannot tell (a running bar).
    void show_step(const QString& step, double fraction);

    // True once the user asked to cancel, by the button, Escape or the close box. The
    // window stays until the work has stopped, so nothing else can be started meanwhile.
    bool cancel_requested() const { return cancelRequested_; }

    void reject() override;

private:
    void requestCancel();

    QLabel* step_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    std::function<void()> onCancel_;
    bool cancelRequested_ = false;
};

}  // namespace korvane
