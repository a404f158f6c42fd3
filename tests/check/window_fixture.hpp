#pragma once
// The real main window with the dialogs answered by the test, and a view of what the
// inner area shows, for comparing the window before and after an action.

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QTextDocument>

#include <filesystem>
#include <ostream>
#include <vector>

#include "shell/main_window.hpp"
#include "tests/window/fake_dialogs.hpp"

// Readable failure messages for QString comparisons.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace korvane::test {

// One widget of the inner area as the user sees it.
struct ShownWidget {
    QString name;
    QString text;
    QRect geometry;
    QColor colour;

    friend bool operator==(const ShownWidget&, const ShownWidget&) = default;
};

inline std::vector<ShownWidget> shownWidgets(QWidget* innerArea) {
    // Blocks that were replaced are deleted on the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::vector<ShownWidget> shown;
    for (QWidget* widget : innerArea->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (widget->isHidden()) continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
        if (auto* button = qobject_cast<QPushButton*>(widget)) text = button->text();
        shown.push_back({widget->objectName(), text, widget->geometry(),
                         widget->palette().color(QPalette::WindowText)});
    }
    return shown;
}

inline QString qpath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// A tooltip's text as it is drawn: a tooltip that looks like markup is read as markup.
inline QString tooltipAsShown(const QString& tooltip) {
    if (!Qt::mightBeRichText(tooltip)) return tooltip;
    QTextDocument document;
    document.setHtml(tooltip);
    return document.toPlainText();
}

class PrintCheckWindow : public ::testing::Test {
protected:
    PrintCheckWindow() : window(dialogs) {}

    // Answers the open dialog with `path` and presses button1.
    void choose(const QString& path) {
        dialogs.openAnswers.push_back(path);
        button1()->click();
    }

    // Presses the button2 shown at `y`.
    void pressConvert(int y) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (auto* button : window.innerArea()->findChildren<QPushButton*>(QStringLiteral("button2"))) {
            if (!button->isHidden() && button->y() == y) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button2 shown at y = " << y;
    }

    QPushButton* button1() { return window.innerArea()->findChild<QPushButton*>(QStringLiteral("button1")); }

    // The shown widgets whose top edge is at `y`.
    std::vector<ShownWidget> row(int y) {
        std::vector<ShownWidget> at;
        for (const ShownWidget& widget : shownWidgets(window.innerArea()))
            if (widget.geometry.y() == y) at.push_back(widget);
        return at;
    }

    testing::FakeDialogs dialogs;
    MainWindow window;
};

}  // namespace korvane::test
