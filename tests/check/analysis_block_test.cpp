// Choosing a file in the window: its result block, its verdict and what a failure does.

#include <gtest/gtest.h>

#include <new>

#include <QColor>

#include "core/measure/source_analysis.hpp"
#include "tests/check/window_fixture.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane::test {
namespace {

// QColor compares the exact value. The name "green" is the SVG colour #008000 and not Qt::green,
// which is #00ff00, so a verdict drawn in Qt::green would not match.
const QColor red("red");
const QColor green("green");

// Unit 1 in the JFIF segment means dots per inch, so both densities reach the result lines
// unconverted: 72 is shown as 72 DPI.
Bytes jpegWithJfif(std::uint16_t width, std::uint16_t height, std::uint16_t xDpi, std::uint16_t yDpi) {
    return JpegBuilder().jfif(1, xDpi, yDpi).sof(width, height).sos().eoi().build();
}

// One file and the exact lines it must give. Centimetres are pixels / DPI * 2.54, worked out for
// each axis by itself: 600 pixels at 72 DPI give 21.1667, shown as 21.17.
struct WorkedExample {
    const char* name;
    std::uint16_t width, height, xDpi, yDpi;
    const char* widthLine;
    const char* heightLine;
    // One axis under 300 DPI is enough: the 300 x 150 case is short although its width passes.
    bool fallsShort;

    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
    // struct's raw bytes.
    friend void PrintTo(const WorkedExample& example, std::ostream* out) { *out << example.name; }
};

// PrintCheckWindow is already a test fixture, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second testing::Test base.
class WorkedExamples : public PrintCheckWindow, public ::testing::WithParamInterface<WorkedExample> {};

// Rows are y positions in the inner area: path at 110, width at 130, height at 150, verdict at 170
// and, for a short file only, the convert button at 200.
TEST_P(WorkedExamples, ShowTheirLinesAndVerdictAtTheirRows) {
    const WorkedExample& example = GetParam();
    TempDir dir;
    const QString path = qpath(dir.write("bild.jpg", jpegWithJfif(example.width, example.height, example.xDpi,
                                                                      example.yDpi)));
    choose(path);

    EXPECT_TRUE(dialogs.callsOf(testing::DialogCall::Kind::Warning).empty());
    // A row with no widget or several gives an empty ShownWidget, so a missing or doubled line
    // fails the comparisons below instead of calling front() on an empty list.
    const auto line = [this](int y) {
        const auto widgets = row(y);
        return widgets.size() == 1 ? widgets.front() : ShownWidget{};
    };
    EXPECT_EQ(line(110).text, QStringLiteral("Datei: ") + path);
    EXPECT_EQ(line(130).text, QString::fromUtf8(example.widthLine));
    EXPECT_EQ(line(150).text, QString::fromUtf8(example.heightLine));
    EXPECT_EQ(line(110).name, "text_button_analyse1");
    EXPECT_EQ(line(130).name, "text_button_analyse2");
    EXPECT_EQ(line(150).name, "text_button_analyse3");

    const ShownWidget verdict = line(170);
    EXPECT_EQ(verdict.name, "text_button_ergebniss1");
    if (example.fallsShort) {
        EXPECT_EQ(verdict.text, QStringLiteral("Diese Datei hat keine Druckqualität"));
        EXPECT_EQ(verdict.colour, red);
        EXPECT_EQ(line(200).name, "button2");
        EXPECT_EQ(line(200).text, QStringLiteral("Datei Umwandeln und neu Speichern"));
    } else {
        EXPECT_EQ(verdict.text, QStringLiteral("Diese Datei hat Druckqualität und kann so Verwendet werden"));
        EXPECT_EQ(verdict.colour, green);
        // A passing file needs no conversion, so the button's row must hold nothing at all, not
        // just a disabled button.
        EXPECT_TRUE(row(200).empty());
    }
    for (int y : {110, 130, 150, 170}) EXPECT_EQ(line(y).geometry.x(), 5) << "row " << y;
    // Natural size: one line, as wide as its text.
    EXPECT_EQ(line(130).geometry.size(), window.innerArea()->findChild<QLabel*>("text_button_analyse2")->sizeHint());
}

INSTANTIATE_TEST_SUITE_P(
    PrintCheck, WorkedExamples,
    ::testing::Values(
        WorkedExample{"Jpeg72Dpi", 600, 400, 72, 72, "Bildbreite: 21.17 cm, 600 Pixel, 72 DPI",
                      "Bildhöhe: 14.11 cm, 400 Pixel, 72 DPI", true},
        WorkedExample{"Jpeg300Dpi", 900, 600, 300, 300, "Bildbreite: 7.62 cm, 900 Pixel, 300 DPI",
                      "Bildhöhe: 5.08 cm, 600 Pixel, 300 DPI", false},
        WorkedExample{"WholeCentimetresShowOneDecimal", 591, 118, 300, 300,
                      "Bildbreite: 5.0 cm, 591 Pixel, 300 DPI", "Bildhöhe: 1.0 cm, 118 Pixel, 300 DPI", false},
        WorkedExample{"LowVerticalResolution", 600, 400, 300, 150, "Bildbreite: 5.08 cm, 600 Pixel, 300 DPI",
                      "Bildhöhe: 6.77 cm, 400 Pixel, 150 DPI", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The short file goes first because its block has the extra button; a block that was only
// overwritten line by line could leave that button behind.
TEST_F(PrintCheckWindow, PassingFileAfterShortOneLeavesOneBlockAndNoButton) {
    TempDir dir;
    choose(qpath(dir.write("kurz.jpg", jpegWithJfif(600, 400, 72, 72))));
    // Stops here if the button never appeared, since the empty row checked after the second choice
    // would then prove nothing.
    ASSERT_EQ(row(200).size(), 1u);

    const QString good = qpath(dir.write("gut.jpg", jpegWithJfif(900, 600, 300, 300)));
    choose(good);
    EXPECT_TRUE(row(200).empty());
    // Exactly one widget shows that the old path line was removed and not covered by the new one.
    ASSERT_EQ(row(110).size(), 1u);
    EXPECT_EQ(row(110).front().text, QStringLiteral("Datei: ") + good);
    ASSERT_EQ(row(170).size(), 1u);
    EXPECT_EQ(row(170).front().colour, green);
}

TEST_F(PrintCheckWindow, LongPathRunsPastTheWindowOnOneLine) {
    TempDir dir;
    // Spaces, where a wrapping label would break the line.
    const auto folder = dir.path() / (std::string(60, 'o') + " Ordner mit Leerzeichen " + std::string(60, 'o'));
    // create_directory makes a single level, which suffices because the test folder exists. The
    // name has 144 characters, within the 255 that common file systems allow for one part of a
    // path.
    std::filesystem::create_directory(folder);
    const QString path = qpath(folder / "bild.jpg");
    // write() is given a name relative to the test folder, so the full path is cut back to the
    // long folder's name followed by bild.jpg.
    dir.write((folder / "bild.jpg").lexically_relative(dir.path()).string(), jpegWithJfif(600, 400, 72, 72));
    choose(path);
    ASSERT_EQ(row(110).size(), 1u);
    const QRect pathLine = row(110).front().geometry;
    // The label keeps its full width beyond the visible edge, so its geometry, not its text, shows
    // that the line was neither shortened nor squeezed into the window.
    EXPECT_GT(pathLine.right(), window.innerArea()->width());
    EXPECT_EQ(pathLine.height(), row(130).front().geometry.height());  // one line, not wrapped
}

TEST_F(PrintCheckWindow, CancelledDialogChangesNothingAndSaysNothing) {
    // Taken before the dialog opens, so the comparison covers the whole inner area and not only
    // the block's rows.
    const auto before = shownWidgets(window.innerArea());
    choose(QString());
    EXPECT_EQ(shownWidgets(window.innerArea()), before);
    ASSERT_EQ(dialogs.calls.size(), 1u);  // the open dialog itself, nothing after it
    EXPECT_EQ(dialogs.calls.front().kind, testing::DialogCall::Kind::OpenFile);
}

// Cancelling is enough here: the request is recorded when the dialog is asked for, whatever the
// answer.
TEST_F(PrintCheckWindow, OpenDialogStartsAtRootWithImageFilterFirst) {
    choose(QString());
    const FileDialogRequest& request = dialogs.calls.front().request;
    EXPECT_EQ(request.title, QStringLiteral("Bilddatei Wählen"));
    EXPECT_EQ(request.folder, QStringLiteral("/"));
    ASSERT_EQ(request.filters.size(), 2);
    EXPECT_TRUE(request.filters[0].startsWith(QStringLiteral("Grafik Dateien (*.jpg *.jpeg *.png")));
    // Capital endings are listed as patterns of their own, so that BILD.JPG is also offered where
    // a dialog matches names by case.
    EXPECT_TRUE(request.filters[0].contains(QStringLiteral("*.JPG")));
    EXPECT_TRUE(request.filters[1].startsWith(QStringLiteral("Alle Dateien (")));
}

struct BrokenChoice {
    const char* name;
    Bytes bytes;          // written as the file, unless `path` is set
    const char* path;     // relative to the test folder; nullptr: the written file
    const char* reasonPart;  // a piece of the German reason the message must carry

    friend void PrintTo(const BrokenChoice& choice, std::ostream* out) { *out << choice.name; }
};

class FailedAnalysis : public PrintCheckWindow, public ::testing::WithParamInterface<BrokenChoice> {};

TEST_P(FailedAnalysis, LeavesWindowAsItWasAndShowsOneMessage) {
    const BrokenChoice& choice = GetParam();
    TempDir dir;
    // A block on screen first: a failure must neither remove nor change it.
    choose(qpath(dir.write("vorher.jpg", jpegWithJfif(600, 400, 72, 72))));
    std::filesystem::create_directory(dir.path() / "ordner");
    const auto before = shownWidgets(window.innerArea());

    // A case with a path names something in the test folder, and its empty bytes are never
    // written; that is how "Missing" stays missing.
    const QString path =
        choice.path ? qpath(dir.path() / choice.path) : qpath(dir.write("kaputt.jpg", choice.bytes));
    choose(path);

    EXPECT_EQ(shownWidgets(window.innerArea()), before);
    const auto warnings = dialogs.callsOf(testing::DialogCall::Kind::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings.front().text.contains(path)) << warnings.front().text.toStdString();
    // Case is ignored so that a piece matches at the start of a sentence as well as inside it.
    EXPECT_TRUE(warnings.front().text.contains(QString::fromUtf8(choice.reasonPart), Qt::CaseInsensitive))
        << warnings.front().text.toStdString();
}

// JFIF unit 0 gives only an aspect ratio, so jfif(0, 1, 1) declares no resolution, while jfif(1,
// 0, 72) declares one whose width is 0: two different reasons. The folder "ordner" is made in the
// test's body.
INSTANTIATE_TEST_SUITE_P(
    PrintCheck, FailedAnalysis,
    ::testing::Values(
        BrokenChoice{"NotAnImage", {'h', 'a', 'l', 'l', 'o', '\n'}, nullptr, "kein Bild"},
        BrokenChoice{"NoResolution", JpegBuilder().jfif(0, 1, 1).sof(600, 400).sos().eoi().build(), nullptr,
                     "keine Auflösung"},
        BrokenChoice{"ZeroResolution", JpegBuilder().jfif(1, 0, 72).sof(600, 400).sos().eoi().build(), nullptr,
                     "Auflösung von 0 DPI"},
        BrokenChoice{"Missing", {}, "gibt-es-nicht.jpg", "nicht gefunden"},
        BrokenChoice{"Directory", {}, "ordner", "Ordner"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrintCheckWindow, AnalysisOutOfMemoryIsAMessageAndTheProgramGoesOn) {
    TempDir dir;
    choose(qpath(dir.write("vorher.jpg", jpegWithJfif(600, 400, 72, 72))));
    const auto before = shownWidgets(window.innerArea());

    // Throwing from a replaced analyser brings the failure about without using up memory; the
    // chosen file itself is small and valid. The exception must become a message before it leaves
    // the window's handling of the click.
    window.printCheck().setAnalyser([](ByteSource&) -> std::variant<Analysis, Failure> {
        throw std::bad_alloc();
    });
    const QString path = qpath(dir.write("riesig.jpg", jpegWithJfif(600, 400, 300, 300)));
    choose(path);

    EXPECT_EQ(shownWidgets(window.innerArea()), before);
    const auto warnings = dialogs.callsOf(testing::DialogCall::Kind::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings.front().text.contains(path)) << warnings.front().text.toStdString();
    EXPECT_TRUE(warnings.front().text.contains(QStringLiteral("nicht genug Arbeitsspeicher")))
        << warnings.front().text.toStdString();

    // The window still analyses the next file.
    window.printCheck().setAnalyser([](ByteSource& source) { return analyse_source(source); });
    choose(qpath(dir.write("gut.jpg", jpegWithJfif(900, 600, 300, 300))));
    ASSERT_EQ(row(170).size(), 1u);
    EXPECT_EQ(row(170).front().colour, green);
}

}  // namespace
}  // namespace korvane::test
