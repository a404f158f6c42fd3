// The window as it stands after start-up: its size, title, icon and fixed widgets.

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenuBar>
#include <QPushButton>

#include "shell/main_window.hpp"
#include "tests/window/fake_dialogs.hpp"
#include "tests/window/qt_printers.hpp"

namespace korvane {
namespace {

// Gives each test a fresh window that is not shown yet. Tests that measure sizes or positions call
// show() first, because the layout is settled only then. The fake dialogs are declared first as
// the window is built from them, and they record what the window asks.
class WindowLayout : public ::testing::Test {
protected:
    testing::FakeDialogs dialogs;
    MainWindow window{dialogs};
};

TEST_F(WindowLayout, IsTheMainWindowNamedKorvane) {
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Korvane"));
    EXPECT_EQ(window.objectName(), QStringLiteral("app"));
}

TEST_F(WindowLayout, InnerAreaIsTheCentralWidgetOf500By400) {
    window.show();
    QWidget* inner = window.innerArea();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(window.centralWidget(), inner);
    EXPECT_EQ(inner->size(), QSize(500, 400));
}

// With a menu bar 22 pixels high, for example, the inner area would start at (0, 22) and the
// window would measure 500 by 422. The bar's height depends on style and font, so it is read, not
// fixed.
TEST_F(WindowLayout, InnerAreaStartsRightBelowTheMenuBar) {
    window.show();
    const QRect inner = window.innerArea()->geometry();
    EXPECT_EQ(inner.topLeft(), QPoint(0, window.menuBar()->height()));
    EXPECT_EQ(window.size(), QSize(500, window.menuBar()->height() + 400));
}

TEST_F(WindowLayout, CannotBeResizedInEitherDirection) {
    window.show();
    const QSize shown = window.size();
    EXPECT_EQ(window.minimumSize(), shown);
    EXPECT_EQ(window.maximumSize(), shown);

    // Larger in both directions, smaller in both, then a change of height alone and of width
    // alone, so that a limit missing in one direction is noticed.
    for (const QSize attempt : {QSize(800, 600), QSize(200, 100), QSize(500, 900), QSize(900, shown.height())}) {
        window.resize(attempt);
        EXPECT_EQ(window.size(), shown) << "after resize to " << ::testing::PrintToString(attempt);
        EXPECT_EQ(window.innerArea()->size(), QSize(500, 400));
    }
}

// Further sizes in the icon are allowed; these four must be there.
TEST_F(WindowLayout, HasTheEmbeddedIcon) {
    const QList<QSize> sizes = window.windowIcon().availableSizes();
    for (const QSize size : {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(256, 256)}) {
        EXPECT_TRUE(sizes.contains(size)) << size.width() << " px missing from the window icon";
    }
}

// One row of the table below. The name is both the objectName to search for and the test's suffix,
// so it must be unique and hold only letters, digits and underscores.
struct FixedWidget {
    const char* name;
    const char* kind;  // the Qt class
    QString text;
    QPoint position;
};

void PrintTo(const FixedWidget& widget, std::ostream* out) { *out << widget.name; }

class FixedWidgets : public WindowLayout, public ::testing::WithParamInterface<FixedWidget> {};

// Any other kind of widget gives an empty string, which then differs from the text expected in the
// table.
QString textOf(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        return button->text();
    }
    return {};
}

TEST_P(FixedWidgets, StandsAtItsPlaceInTheInnerAreaAtItsNaturalSize) {
    const FixedWidget& expected = GetParam();
    window.show();
    // Only direct children count, because pos() is relative to the parent: for a nested widget it
    // would not be a place in the inner area.
    auto* widget = window.innerArea()->findChild<QWidget*>(QString::fromLatin1(expected.name),
                                                           Qt::FindDirectChildrenOnly);
    ASSERT_NE(widget, nullptr);
    // Compares the exact class name, so a subclass with its own meta-object would fail where
    // qobject_cast would accept it.
    EXPECT_STREQ(widget->metaObject()->className(), expected.kind);
    EXPECT_EQ(textOf(widget), expected.text);
    EXPECT_EQ(widget->pos(), expected.position);
    EXPECT_EQ(widget->size(), widget->sizeHint());
    EXPECT_TRUE(widget->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    StartUp, FixedWidgets,
    ::testing::Values(
        FixedWidget{"text_button_screen1", "QLabel",
                    QStringLiteral("Prüfen der Bilddatei auf Drucktauglichkeit, mindestens 300 DPI."), {5, 5}},
        FixedWidget{"text_button_screen2", "QLabel", QStringLiteral("Umwandlung auf 300 DPI verkleinert das Bild."),
                    {5, 30}},
        FixedWidget{"button1", "QPushButton", QStringLiteral("Datei auswählen zum Analysieren"), {5, 60}}),
    [](const ::testing::TestParamInfo<FixedWidget>& info) { return std::string(info.param.name); });

TEST_F(WindowLayout, LabelsAreSingleLines) {
    for (const char* name : {"text_button_screen1", "text_button_screen2"}) {
        auto* label = window.innerArea()->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_FALSE(label->wordWrap()) << name;
    }
}

// An extra child without an objectName fails too, since it adds an empty string to the list.
// Sorting makes the order of creation irrelevant.
TEST_F(WindowLayout, BeforeAnyAnalysisOnlyTheFixedWidgetsAreInTheInnerArea) {
    window.show();
    QStringList names;
    for (const QWidget* child : window.innerArea()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        names << child->objectName();
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{"button1", "text_button_screen1", "text_button_screen2"}));
    EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(WindowLayout, Button1AsksForAFileToAnalyse) {
    window.show();
    auto* button1 = window.innerArea()->findChild<QPushButton*>(QStringLiteral("button1"));
    ASSERT_NE(button1, nullptr);
    // Set before the click, since click() runs the connected code before it returns.
    dialogs.openAnswers = {QString()};  // cancelled

    button1->click();

    // Ends the test here when nothing was asked, because front() needs a non-empty list.
    ASSERT_FALSE(dialogs.calls.empty());
    EXPECT_EQ(dialogs.calls.front().kind, testing::DialogCall::Kind::OpenFile);
    // Exactly one request for a file: after a cancel the window must not ask again.
    EXPECT_EQ(dialogs.callsOf(testing::DialogCall::Kind::OpenFile).size(), 1u);
}

}  // namespace
}  // namespace korvane
