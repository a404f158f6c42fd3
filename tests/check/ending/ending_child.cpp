// A Korvane that ends in the middle of a conversion: main() as the program's own, with
// the dialogs answered from the command line and a decoder that takes a second. As soon
// as the progress window shows it ends the program as the user would: "close" by the
// main window's close box, "exit" by "Datei" -> "Exit".
//
//     korvane_ending_child SOURCE TARGET close|exit
//
// Ends as main() does, with the event loop's status; 2 on wrong use.

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <chrono>
#include <string_view>
#include <thread>

#include "check/background_work.hpp"
#include "core/conversion/conversion.hpp"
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
    if (argc != 4) return 2;
    const bool byCloseBox = std::string_view(argv[3]) == "close";
    QApplication application(argc, argv);
    korvane::testing::FakeDialogs dialogs;
    dialogs.openAnswers.push_back(QString::fromLocal8Bit(argv[1]));
    dialogs.saveAnswers.push_back({QString::fromLocal8Bit(argv[2]), {}});

    korvane::MainWindow app(dialogs);
    // Slow, and deaf to a stop: the conversion stops at its first report after it.
    app.printCheck().setDecoder([](std::span<const std::uint8_t> source, const korvane::ImageInfo& info,
                                   korvane::Format target) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return korvane::decode_picture(source, info, target);
    });
    app.show();

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (shownProgressWindow() == nullptr) return;
        poll.stop();
        if (byCloseBox) {
            app.close();
        } else {
            app.menuBar()->findChild<QMenu*>(QStringLiteral("filemenu"))->actions().front()->trigger();
        }
    });
    poll.start(5);
    QTimer::singleShot(0, &app, [&] {
        app.printCheck().onOpen();
        for (QWidget* button : app.innerArea()->findChildren<QWidget*>(QStringLiteral("button2")))
            QMetaObject::invokeMethod(button, "click");
    });

    const int status = QApplication::exec();
    korvane::end_running_work();
    return status;
}
