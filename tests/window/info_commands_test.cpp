// The "Info" entries: the version box, and the home page question that opens the
// browser only on Yes. Neither changes the window.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "shell/info_commands.hpp"
#include "shell/main_window.hpp"
#include "tests/window/fake_dialogs.hpp"
#include "tests/window/qt_printers.hpp"
#include "tests/window/menu_lookup.hpp"

namespace korvane {
namespace {

using testing::DialogCall;

// The macro must expand to a string literal, as QStringLiteral takes nothing else.
const QString configuredHomepage = QStringLiteral(KORVANE_TEST_HOMEPAGE);

// Expects the address already in the form the question shows, so callers do the capitalising.
QString questionFor(const QString& shownAddress) {
    return QStringLiteral("Möchten Sie die Hersteller Homepage ") + shownAddress +
           QStringLiteral(" in Ihrem Browser öffnen?");
}

// What the user sees of the window: every widget in the inner area with its place and text.
QStringList contentsOf(const MainWindow& window) {
    // The window's own size comes first, so a resize counts as a change too.
    QStringList contents{QStringLiteral("window %1x%2").arg(window.width()).arg(window.height())};
    // The search covers nested widgets as well, so one added or removed at any depth changes the
    // list.
    for (const QWidget* child : window.innerArea()->findChildren<QWidget*>()) {
        // Stays empty for widgets other than labels and push buttons; those are compared by name,
        // place, size and visibility.
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(child)) {
            text = label->text();
        } else if (const auto* button = qobject_cast<const QPushButton*>(child)) {
            text = button->text();
        }
        contents << QStringLiteral("%1 %2 (%3,%4 %5x%6) %7")
                        .arg(child->objectName(), text)
                        .arg(child->x())
                        .arg(child->y())
                        .arg(child->width())
                        .arg(child->height())
                        .arg(child->isVisible() ? "shown" : "hidden");
    }
    return contents;
}

// Runs menu entries on a real MainWindow whose dialogs are faked. The snapshot taken in SetUp is
// what each test compares the window with afterwards.
class InfoMenu : public ::testing::Test {
protected:
    void SetUp() override {
        // The window has to be shown before the snapshot, since the children of a hidden window
        // all report themselves as not visible.
        window.show();
        before = contentsOf(window);
    }

    void choose(const char* entry) {
        QAction* action = testing::menuEntry(window, "Info", QString::fromLatin1(entry));
        // A missing entry stops choose() before the null pointer is used. The assertion leaves
        // only this helper, so the calling test goes on and then fails on its recorded calls.
        ASSERT_NE(action, nullptr) << entry;
        action->trigger();
    }

    // Must stay declared before the window: members are built in this order and destroyed in
    // reverse, so the fake exists when the window receives it and outlives it.
    testing::FakeDialogs dialogs;
    MainWindow window{dialogs};
    QStringList before;
};

TEST_F(InfoMenu, VersionShowsTheVersionOverTheWindow) {
    choose("Version");

    // An assertion rather than an expectation, because front() on an empty vector is undefined.
    ASSERT_EQ(dialogs.calls.size(), 1u);
    const DialogCall& box = dialogs.calls.front();
    EXPECT_EQ(box.kind, DialogCall::Kind::Information);
    EXPECT_EQ(box.parent, &window);
    EXPECT_EQ(box.title, QStringLiteral("Info"));
    EXPECT_EQ(box.text, QStringLiteral("Version 0.7"));
    EXPECT_EQ(contentsOf(window), before);
}

TEST_F(InfoMenu, HomepageAnsweredYesOpensTheConfiguredAddressOnce) {
    // The answer has to be queued before the command runs; with an empty queue the fake fails the
    // test and answers No.
    dialogs.yesNoAnswers = {true};
    choose("Homepage");

    ASSERT_EQ(dialogs.calls.size(), 2u);
    const DialogCall& question = dialogs.calls[0];
    EXPECT_EQ(question.kind, DialogCall::Kind::Question);
    EXPECT_EQ(question.parent, &window);
    EXPECT_EQ(question.title, QStringLiteral("Info"));
    // Only the first letter changes: an address starting with "https" is expected to show as
    // "Https".
    const QString shown = configuredHomepage.left(1).toUpper() + configuredHomepage.mid(1);
    EXPECT_EQ(question.text, questionFor(shown));

    const DialogCall& launch = dialogs.calls[1];
    EXPECT_EQ(launch.kind, DialogCall::Kind::OpenUrl);
    // The browser gets the address as configured, without the capital letter used in the question.
    EXPECT_EQ(launch.url.toString(), configuredHomepage);
    EXPECT_EQ(contentsOf(window), before);
}

TEST_F(InfoMenu, HomepageAnsweredNoOpensNothing) {
    dialogs.yesNoAnswers = {false};
    choose("Homepage");

    EXPECT_EQ(dialogs.callsOf(DialogCall::Kind::Question).size(), 1u);
    EXPECT_TRUE(dialogs.callsOf(DialogCall::Kind::OpenUrl).empty());
    // The total of one also rules out any other box after the No.
    EXPECT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(contentsOf(window), before);
}

TEST_F(InfoMenu, CommandsCanBeRepeatedAndEachAsksAgain) {
    // Answers are taken from the front, so the first Homepage gets No and the second Yes, while
    // Version uses none. That makes two questions, one version box and a single launch.
    dialogs.yesNoAnswers = {false, true};
    choose("Homepage");
    choose("Version");
    choose("Homepage");

    EXPECT_EQ(dialogs.callsOf(DialogCall::Kind::Question).size(), 2u);
    EXPECT_EQ(dialogs.callsOf(DialogCall::Kind::Information).size(), 1u);
    EXPECT_EQ(dialogs.callsOf(DialogCall::Kind::OpenUrl).size(), 1u);
    EXPECT_EQ(contentsOf(window), before);
}

struct HomepageCase {
    const char* name;
    QString address;
    QString shown;  // as the question shows it
};

// GoogleTest finds this through the argument's namespace and prints the row's name in messages
// instead of the bytes of the struct.
void PrintTo(const HomepageCase& row, std::ostream* out) { *out << row.name; }

// Calls info_homepage directly without a window, so addresses other than the configured one can be
// tried.
class HomepageQuestion : public ::testing::TestWithParam<HomepageCase> {};

TEST_P(HomepageQuestion, ShowsTheAddressWithAnUpperFirstLetterAndOpensItUnchanged) {
    const HomepageCase& row = GetParam();
    testing::FakeDialogs dialogs;
    dialogs.yesNoAnswers = {true};

    // No parent is needed, as the fake merely records the pointer.
    info_homepage(nullptr, dialogs, row.address);

    ASSERT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(dialogs.calls[0].text, questionFor(row.shown));
    EXPECT_EQ(dialogs.calls[1].url.toString(), row.address);
}

// The last argument names each test after its row, so row names must be unique and made of
// letters, digits or underscores. "AlreadyUpper" covers an address that needs no change, and
// "UmlautFirst" a first letter that an ASCII-only conversion would leave small.
INSTANTIATE_TEST_SUITE_P(
    Addresses, HomepageQuestion,
    ::testing::Values(
        HomepageCase{"Https", "https://korvane.example", "Https://korvane.example"},
        HomepageCase{"WithPath", "https://korvane.example/de/start", "Https://korvane.example/de/start"},
        HomepageCase{"NoScheme", "www.korvane.example", "Www.korvane.example"},
        HomepageCase{"AlreadyUpper", "Korvane.example", "Korvane.example"},
        HomepageCase{"UmlautFirst", QStringLiteral("ärzte.example"), QStringLiteral("Ärzte.example")}),
    [](const ::testing::TestParamInfo<HomepageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane
