#include "shell/main_window.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "check/texts.hpp"
#include "shell/homepage.hpp"
#include "shell/info_commands.hpp"

namespace korvane {

namespace {

QMenu* addCascade(QMenuBar* menubar, const QString& title, const char* name) {
    auto* menu = new QMenu(title, menubar);
    menu->setObjectName(QString::fromLatin1(name));
    menu->setTearOffEnabled(false);
    menubar->addMenu(menu);
    return menu;
}

QAction* addEntry(QMenu* menu, const QString& text) {
    QAction* entry = menu->addAction(text);
    // Without this, Qt on macOS moves an entry named "Exit" out of "Datei" into the
    // application menu and gives it a shortcut.
    entry->setMenuRole(QAction::NoRole);
    return entry;
}

// Puts `widget` at (x, y) of its parent at the size its text needs.
void placeAt(QWidget* widget, const char* name, int x, int y) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->adjustSize();
    widget->move(x, y);
}

}  // namespace

MainWindow::MainWindow(Dialogs& dialogs)
    : dialogs_(dialogs), innerArea_(new QWidget(this)), printCheck_(innerArea_, dialogs) {
    setObjectName(QStringLiteral("app"));

    innerArea_->setObjectName(QStringLiteral("innerArea"));
    innerArea_->setFixedSize(innerWidth, innerHeight);
    setCentralWidget(innerArea_);

    setWindowTitle(texts::window_title);
    // Embedded in the program, so it is found wherever the program starts; if it
    // cannot be read the icon is simply empty and the window shows the system's own.
    setWindowIcon(QIcon(QStringLiteral(":/korvane/icon.ico")));

    buildFileMenu();
    buildInfoMenu();
    placeFixedWidgets();

    // Only now is the menu bar's height known; the hint is that height plus the inner area.
    setFixedSize(sizeHint());
}

void MainWindow::buildFileMenu() {
    auto* menubar = new QMenuBar(this);
    menubar->setObjectName(QStringLiteral("menubar"));
    QMenu* filemenu = addCascade(menubar, texts::file_menu, "filemenu");
    // exit() rather than quit(): nothing may ask or wait before the loop ends.
    connect(addEntry(filemenu, texts::exit_entry), &QAction::triggered, this, [] { QCoreApplication::exit(0); });
    setMenuBar(menubar);
}

void MainWindow::buildInfoMenu() {
    QMenu* helpmenu = addCascade(menuBar(), texts::info_menu, "helpmenu");
    // Its boxes would open over work in progress; "Datei" stays, for "Exit".
    printCheck_.holdDuringWork(helpmenu->menuAction());
    connect(addEntry(helpmenu, texts::version_entry), &QAction::triggered, this,
            [this] { info_version(this, dialogs_); });
    connect(addEntry(helpmenu, texts::homepage_entry), &QAction::triggered, this,
            [this] { info_homepage(this, dialogs_, homepageAddress()); });
}

void MainWindow::placeFixedWidgets() {
    placeAt(new QLabel(texts::purpose_line, innerArea_), "text_button_screen1", 5, 5);
    placeAt(new QLabel(texts::shrink_warning_line, innerArea_), "text_button_screen2", 5, 30);
    auto* button1 = new QPushButton(texts::choose_file_button, innerArea_);
    placeAt(button1, "button1", 5, 60);
    connect(button1, &QPushButton::clicked, this, [this] { printCheck_.onOpen(); });
}

}  // namespace korvane
