#pragma once
// The print check in the window: choosing a file, analysing it, showing its result
// block, and converting it to 300 DPI. Holds the state these steps share.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <QString>

#include "check/core/conversion/conversion.hpp"

class QWidget;

namespace korvane {

class Dialogs;
class ResultBlock;

class PrintCheck {
public:
    // `innerArea` is the window's area below the menu bar; blocks are placed in it.
    PrintCheck(QWidget* innerArea, Dialogs& dialogs);
    ~PrintCheck();

    using HeldBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

    void onOpen();  // command of button1
    // Command of button2: converts `source`, the bytes analysed for the block whose
    // button it is, whatever was analysed since.
    void onSave(const HeldBytes& source);

    // The decoder for the formats the engine has no codec for (TIFF, BMP, WebP, GIF):
    // Qt's unless a test gives another.
    void setDecoder(PictureDecoder decode) { decode_ = std::move(decode); }

private:
    void analyse();
    void showFailure(const QString& text);

    QWidget* innerArea_;
    Dialogs& dialogs_;

    QString bildauswahl;  // the path to analyse, as the dialog returned it
    int abstand = 0;      // vertical offset of the next block: 0, or 150 for a written file
    // The bytes of the file analysed last, shared with the block shown for it: what its
    // button converts, whatever happens to the file on disk meanwhile.
    HeldBytes im;
    PictureDecoder decode_;

    std::map<int, std::unique_ptr<ResultBlock>> blocks_;  // by offset
};

}  // namespace korvane
