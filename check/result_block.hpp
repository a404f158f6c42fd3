#pragma once
// The widgets one analysis places in the window: the path, the width and height lines,
// the verdict and, for a file that falls short, the button that converts it.

#include <functional>
#include <vector>

#include <QPointer>
#include <QString>

class QWidget;

namespace korvane {

struct Analysis;

class ResultBlock {
public:
    // Places the block's widgets in `innerArea` at vertical offset `abstand`.
    // `onConvert` becomes button2's command.
    ResultBlock(QWidget* innerArea, int abstand, const QString& path, const Analysis& analysis,
                const std::function<void()>& onConvert);
    // Takes the widgets out of the window. Deletion is deferred, since the block's own
    // button may be the one whose click led here.
    ~ResultBlock();

    ResultBlock(const ResultBlock&) = delete;
    ResultBlock& operator=(const ResultBlock&) = delete;

private:
    std::vector<QPointer<QWidget>> widgets_;
};

}  // namespace korvane
