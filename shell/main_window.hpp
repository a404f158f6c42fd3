#pragma once
// The one window, `app`: the menu bar, the two fixed lines and the choose-file button
// in an inner area of fixed size, into which the print check places its result blocks.

#include <QMainWindow>

#include "check/print_check.hpp"

namespace korvane {

class Dialogs;

class MainWindow : public QMainWindow {
public:
    static constexpr int innerWidth = 500;
    static constexpr int innerHeight = 400;

    // Every modal box and the browser launcher go through `dialogs`, which must outlive
    // the window.
    explicit MainWindow(Dialogs& dialogs);

    // The area below the menu bar; every fixed widget and result block is a child of it.
    QWidget* innerArea() const { return innerArea_; }
    PrintCheck& printCheck() { return printCheck_; }

private:
    void buildFileMenu();
    void buildInfoMenu();
    void placeFixedWidgets();

    Dialogs& dialogs_;
    QWidget* innerArea_;
    PrintCheck printCheck_;
};

}  // namespace korvane
