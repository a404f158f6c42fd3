// A name that looks like markup or holds control characters shows as written, with its
// control characters escaped as korvane-check escapes them: in the path line (one line,
// plain text), in its tooltip and in the messages of a failed analysis or conversion.

#include <gtest/gtest.h>

#include <QLabel>

#include "check/texts.hpp"
#include "tests/check/pictures.hpp"
#include "tests/check/window_fixture.hpp"

namespace korvane::test {
namespace {

struct OddName {
    const char* test;
    std::string name;   // on disk
    std::string shown;  // as the window shows it

    friend void PrintTo(const OddName& row, std::ostream* out) { *out << row.test; }
};

const OddName odd_names[] = {
    {"Heading", "<h1>Gross.jpg", "<h1>Gross.jpg"},
    {"Font", "<font color=red size=7>rot.jpg", "<font color=red size=7>rot.jpg"},
    {"EntityAndBold", "a&amp;b <b>fett.jpg", "a&amp;b <b>fett.jpg"},
    {"Newline", "zwei\nZeilen.jpg", "zwei\\nZeilen.jpg"},
    {"TabAndReturn", "tab\there\r.jpg", "tab\\there\\r.jpg"},
    {"Escape", "farbe\x1b[31m.jpg", "farbe\\033[31m.jpg"},
    {"Backslash", "a\\b.jpg", "a\\\\b.jpg"},
};

class OddNames : public PrintCheckWindow, public ::testing::WithParamInterface<OddName> {
protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "Windows allows none of these characters in a name";
#endif
    }
    QString shownPath() const { return qpath(dir.path()) + QStringLiteral("/") + QString::fromStdString(GetParam().shown); }
    TempDir dir;
};

TEST_P(OddNames, ThePathLineShowsTheNameAsWrittenOnOneLine) {
    choose(qpath(dir.write(GetParam().name, encodedPicture(60, 40, "jpg"))));
    const auto* label = window.innerArea()->findChild<QLabel*>(QStringLiteral("text_button_analyse1"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("Datei: ") + shownPath());
    EXPECT_EQ(label->height(), row(130).front().geometry.height()) << "one line";
    EXPECT_EQ(tooltipAsShown(label->toolTip()), shownPath());
}

TEST_P(OddNames, AFailedAnalysisNamesTheFileAsWritten) {
    choose(qpath(dir.write(GetParam().name, bytes_of("kein Bild"))));
    const auto warnings = dialogs.callsOf(testing::DialogCall::Kind::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings.front().text.startsWith(QStringLiteral("Die Datei „") + shownPath() + QStringLiteral("“")))
        << warnings.front().text.toStdString();
}

TEST_P(OddNames, AFailedConversionNamesTheTargetAsWritten) {
    choose(qpath(dir.write("bild.jpg", encodedPicture(60, 40, "jpg"))));
    // No such folder: the conversion fails before it writes.
    const QString target = qpath(dir.path() / "fehlt" / GetParam().name);
    dialogs.saveAnswers.push_back({target, {}});
    pressConvert(200);
    const auto warnings = dialogs.callsOf(testing::DialogCall::Kind::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    const QString shownTarget = qpath(dir.path()) + QStringLiteral("/fehlt/") + QString::fromStdString(GetParam().shown);
    EXPECT_TRUE(warnings.front().text.startsWith(QStringLiteral("Die Datei „") + shownTarget + QStringLiteral("“")))
        << warnings.front().text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(PrintCheck, OddNames, ::testing::ValuesIn(odd_names),
                         [](const auto& info) { return std::string(info.param.test); });

}  // namespace
}  // namespace korvane::test
