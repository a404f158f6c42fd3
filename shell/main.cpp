// Korvane's entry point: builds the window and runs the event loop until "Exit" or the
// close box ends it.

#include <QApplication>

#include "check/background_work.hpp"
#include "shell/main_window.hpp"
#include "shell/qt_dialogs.hpp"
#include "shell/qt_translation.hpp"

int main(int argc, char* argv[]) {
    // The program takes no arguments, not even Qt's own options: only the program's
    // name reaches Qt.
    int qtArgumentCount = argc > 0 ? 1 : 0;
    QApplication application(qtArgumentCount, argv);
    // Without it Qt's dialogs speak English; failing that, they still work.
    korvane::install_qt_translation(application);

    korvane::QtDialogs dialogs;
    korvane::MainWindow app(dialogs);
    app.show();
    const int status = QApplication::exec();
    // Work that the end interrupted stops, leaving no trace, before the program ends.
    korvane::end_running_work();
    return status;
}
