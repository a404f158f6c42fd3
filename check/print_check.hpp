#pragma once
// The print check in the window: choosing a file, analysing it, showing its result
// block, and converting it to 300 DPI. Holds the state these steps share.

#include <QString>

class QWidget;

namespace korvane {

class Dialogs;

class PrintCheck {
public:
    // `innerArea` is the window's area below the menu bar; blocks are placed in it.
    PrintCheck(QWidget* innerArea, Dialogs& dialogs);

    void onOpen();  // command of button1
    void onSave();  // command of button2

private:
    void analyse();

    QWidget* innerArea_;
    Dialogs& dialogs_;
    QString bildauswahl;
    int abstand = 0;
};

}  // namespace korvane
