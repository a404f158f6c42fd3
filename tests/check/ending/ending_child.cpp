// A Korvane that ends in the middle of a conversion: main() as the program's own, with
// the dialogs answered from the command line and a decoder that never finishes. It
// closes its window as soon as the progress window shows.
//
//     korvane_ending_child SOURCE TARGET
//
// Ends with status 0 at once when the ending works; 3 if the ending waited for the
// decoder (which it never should), 2 on wrong use.

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <thread>

#include "check/background_work.hpp"
#include "shell/main_window.hpp"
#include "tests/window/fake_dialogs.hpp"

namespace {

QWidget* shownProgressWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("progress") && widget->isVisible()) return widget;
    return nullptr;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) return 2;
    QApplication application(argc, argv);
    korvane::testing::FakeDialogs dialogs;
    dialogs.openAnswers.push_back(QString::fromLocal8Bit(argv[1]));
    dialogs.saveAnswers.push_back({QString::fromLocal8Bit(argv[2]), {}});

    korvane::MainWindow app(dialogs);
    app.printCheck().setDecoder([](std::span<const std::uint8_t>, const korvane::ImageInfo&, korvane::Format)
                                    -> std::variant<korvane::DecodedPicture, korvane::ConversionFailure> {
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    app.show();

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (shownProgressWindow() != nullptr) app.close();
    });
    poll.start(5);
    QTimer::singleShot(0, &app, [&] {
        app.printCheck().onOpen();
        for (QWidget* button : app.innerArea()->findChildren<QWidget*>(QStringLiteral("button2")))
            QMetaObject::invokeMethod(button, "click");
    });

    const int status = QApplication::exec();
    korvane::end_running_work(status);
    return 3;
}
