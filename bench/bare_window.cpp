// A bare Qt window with a menu bar: the yardstick for Korvane's start-up.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("Datei"));
    file->addAction(QStringLiteral("Öffnen …"));
    file->addAction(QStringLiteral("Beenden"), &application, &QApplication::quit);
    window.menuBar()->addMenu(QStringLiteral("Info"))->addAction(QStringLiteral("Version"));
    window.setCentralWidget(new QLabel(QStringLiteral("Bereit")));
    window.resize(640, 400);
    window.show();
    return QApplication::exec();
}
