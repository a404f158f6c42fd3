/*
 * Builds the widgets of one analysis as children of the given area, stacked at fixed heights below
 * an offset, and keeps guarded pointers to them so that the destructor can take them out again.
 * The engine's functions supply the text lines as UTF-8. Both the verdict's colour and the
 * presence of the button follow from falls_short.
 */
#include "check/result_block.hpp"

#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "check/texts.hpp"
#include "core/texts/block_texts.hpp"
#include "check/shown_path.hpp"

namespace korvane {
namespace {

constexpr int block_x = 5;

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

// Natural size, one line: a long path runs past the window's edge instead of wrapping.
QLabel* placeLabel(QWidget* innerArea, const char* name, const QString& text, int y) {
    auto* label = new QLabel(text, innerArea);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->adjustSize();
    label->move(block_x, y);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    label->show();
    return label;
}

}  // namespace

ResultBlock::ResultBlock(QWidget* innerArea, int abstand, const QString& path, const Analysis& analysis,
                         const std::function<void()>& onConvert) {
    const QString shown = shown_path(path);
    // With abstand 40 the path sits at y 150, the verdict at 210 and the button at 240.
    QLabel* pathLabel = placeLabel(innerArea, "text_button_analyse1", fromUtf8(path_line(shown.toStdString())), 110 + abstand);
    // A long path runs past the window's edge; the whole of it is one hover away.
    pathLabel->setToolTip(plain_tooltip(shown));
    widgets_.emplace_back(pathLabel);
    widgets_.emplace_back(
        placeLabel(innerArea, "text_button_analyse2", fromUtf8(width_line(analysis)), 130 + abstand));
    widgets_.emplace_back(
        placeLabel(innerArea, "text_button_analyse3", fromUtf8(height_line(analysis)), 150 + abstand));

    QLabel* verdict =
        placeLabel(innerArea, "text_button_ergebniss1", fromUtf8(verdict_text(analysis)), 170 + abstand);
    QPalette palette = verdict->palette();
    palette.setColor(QPalette::WindowText, QColor(analysis.falls_short ? "red" : "green"));
    verdict->setPalette(palette);
    widgets_.emplace_back(verdict);

    if (analysis.falls_short) {
        auto* button2 = new QPushButton(texts::convert_button, innerArea);
        button2->setObjectName(QStringLiteral("button2"));
        button2->adjustSize();
        button2->move(block_x, 200 + abstand);
        button2->show();
        // The lambda holds its own copy of the callback, since the click comes long after the
        // constructor's reference parameter is gone.
        QObject::connect(button2, &QPushButton::clicked, button2, [onConvert] { onConvert(); });
        widgets_.emplace_back(button2);
    }
}

ResultBlock::~ResultBlock() {
    for (const QPointer<QWidget>& widget : widgets_) {
        // The pointer is null if the area has already destroyed its child.
        if (!widget) continue;
        widget->hide();
        widget->deleteLater();
    }
}

}  // namespace korvane
