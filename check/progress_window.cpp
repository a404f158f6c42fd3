#include "check/progress_window.hpp"

#include <algorithm>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "check/texts.hpp"

namespace korvane {
namespace {

constexpr int bar_steps = 1000;

}  // namespace

ProgressWindow::ProgressWindow(QWidget* parent, std::function<void()> onCancel)
    : QDialog(parent),
      step_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      cancel_(new QPushButton(texts::cancel_button, this)),
      onCancel_(std::move(onCancel)) {
    setObjectName(QStringLiteral("progress"));
    setWindowTitle(texts::failure_title);
    // Modal in effect, not in Qt's sense: the work's input filter keeps every command away
    // from the main window, while its close box still ends the program; Qt ignores the
    // close box of a window that a modal window blocks.
    setWindowModality(Qt::NonModal);
    step_->setObjectName(QStringLiteral("progress_step"));
    bar_->setObjectName(QStringLiteral("progress_bar"));
    bar_->setTextVisible(false);
    cancel_->setObjectName(QStringLiteral("progress_cancel"));
    cancel_->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(step_);
    layout->addWidget(bar_);
    layout->addWidget(cancel_, 0, Qt::AlignRight);
    setFixedWidth(320);

    connect(cancel_, &QPushButton::clicked, this, &ProgressWindow::requestCancel);
}

void ProgressWindow::show_step(const QString& step, double fraction) {
    if (step_->text() != step) step_->setText(step);
    if (fraction < 0) {
        bar_->setRange(0, 0);
    } else {
        bar_->setRange(0, bar_steps);
        bar_->setValue(static_cast<int>(std::min(fraction, 1.0) * bar_steps));
    }
}

void ProgressWindow::reject() { requestCancel(); }

void ProgressWindow::requestCancel() {
    if (cancelRequested_) return;
    if (onCancel_) onCancel_();
    cancelRequested_ = true;
    cancel_->setEnabled(false);
}

}  // namespace korvane
