#pragma once
// The print check in the window: choosing a file, analysing it, showing its result
// block, and converting it to 300 DPI. Holds the state these steps share.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <QString>

class QWidget;

namespace korvane {

class Dialogs;
class ResultBlock;

class PrintCheck {
public:
    // `innerArea` is the window's area below the menu bar; blocks are placed in it.
    PrintCheck(QWidget* innerArea, Dialogs& dialogs);
    ~PrintCheck();

    void onOpen();  // command of button1
    void onSave();  // command of button2

private:
    void analyse();
    void showFailure(const QString& text);

    QWidget* innerArea_;
    Dialogs& dialogs_;

    QString bildauswahl;  // the path to analyse, as the dialog returned it
    int abstand = 0;      // vertical offset of the next block: 0, or 150 for a written file
    // The bytes of the file analysed last: what a conversion writes, whatever happens
    // to the file on disk meanwhile.
    std::vector<std::uint8_t> im;

    std::map<int, std::unique_ptr<ResultBlock>> blocks_;  // by offset
};

}  // namespace korvane
