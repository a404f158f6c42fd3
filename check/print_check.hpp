#pragma once
// The print check in the window: choosing a file, analysing it, showing its result
// block, and converting it to 300 DPI. Holds the state these steps share.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include <QPointer>
#include <QString>

#include "check/background_work.hpp"

#include "core/conversion/conversion.hpp"
#include "core/io/byte_source.hpp"
#include "core/measure/analysis.hpp"

class QAction;
class QWidget;

namespace korvane {

class Dialogs;
class ResultBlock;

class PrintCheck {
public:
    // `innerArea` is the window's area below the menu bar; blocks are placed in it.
    PrintCheck(QWidget* innerArea, Dialogs& dialogs);
    ~PrintCheck();

    // The file a block shows, which its button converts while it is as analysed.
    using HeldSource = std::shared_ptr<const AnalysedFile>;

    void onOpen();  // command of button1
    // Command of button2: converts `source`, the file analysed for the block whose button
    // it is, whatever was analysed since.
    void onSave(const HeldSource& source);

    // A decoder in place of the engine's for TIFF, BMP, WebP and GIF, for a test; none
    // (the engine's) unless a test gives one.
    void setDecoder(PictureDecoder decode) { decode_ = std::move(decode); }

    // `command` is disabled while reading or converting runs, as the buttons are.
    void holdDuringWork(QAction* command) { heldActions_.emplace_back(command); }

    using Analyser = std::function<std::variant<Analysis, Failure>(ByteSource& source)>;
    // The analysis of a chosen file as it is read: the engine's (in pieces) unless a test
    // gives another.
    void setAnalyser(Analyser analyse) { analyseSource_ = std::move(analyse); }

private:
    void analyse();
    // Places the block of `analysis`, the file at bildauswahl, at abstand; its button
    // converts `source`.
    void showBlock(const Analysis& analysis, const HeldSource& source);
    void showFailure(const QString& text);
    HeldCommands heldCommands() const;

    QWidget* innerArea_;
    Dialogs& dialogs_;

    QString bildauswahl;  // the path to analyse, as the dialog returned it
    int abstand = 0;      // vertical offset of the next block: 0, or 150 for a written file
    // The file analysed last (its identity and what its analysis found, not its bytes),
    // shared with the block shown for it: what its button converts while the file is
    // still the one analysed.
    HeldSource im;
    PictureDecoder decode_;
    Analyser analyseSource_;

    std::map<int, std::unique_ptr<ResultBlock>> blocks_;  // by offset
    std::vector<QPointer<QAction>> heldActions_;
};

}  // namespace korvane
