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
    // Not modal in Qt's sense: Qt would then ignore the main window's close box and its
    // menu bar, and both must still end the program. The work disables the main window's
    // commands instead.
    setWindowModality(Qt::NonModal);
    step_->setObjectName(QStringLiteral("progress_step"));
    step_->setTextFormat(Qt::PlainText);
    bar_->setObjectName(QStringLiteral("progress_bar"));
    bar_->setTextVisible(false);
    cancel_->setObjectName(QStringLiteral("progress_cancel"));
    cancel_->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(step_);
    layout->addWidget(bar_);
    layout->addWidget(cancel_, 0, Qt::AlignRight);
    // Fixed in both directions, so a window manager offers no resizing either way;
    // measured with a line in the label, whose height an empty label lacks.
    step_->setText(texts::reading_step);
    setFixedSize(QSize(320, sizeHint().height()));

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
