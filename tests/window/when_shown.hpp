#pragma once
// Answering a real modal dialog from the test, once it is shown.

#include <QApplication>
#include <QTimer>

#include <functional>

namespace korvane {

// Waits, inside the dialog's own event loop, for the next modal dialog of type Box and
// hands it to `answer`, which must close it.
template <typename Box>
void whenShown(std::function<void(Box*)> answer) {
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        auto* box = qobject_cast<Box*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        answer(box);
    });
    poll->start(0);
}

}  // namespace korvane
