// Converting the analysed file from the window: the save dialog, the written file's block
// below the first one, and what a refused conversion does.

#include <gtest/gtest.h>

#include <QColor>

#include <set>
#include <string>

#include "check/texts.hpp"
#include "core/formats/header_reads.hpp"
#include "tests/check/pictures.hpp"
#include "tests/check/window_fixture.hpp"
#include "tests/support/file_changes.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane::test {
namespace {

// Conversions start from a block whose file falls short, since only such a block has the button.
// The written file's block repeats the first one's layout 150 lower: 110 becomes 260, 130 becomes
// 280, 170 becomes 320.
class ConversionWindow : public PrintCheckWindow {
protected:
    // Chooses `source`, then presses the first block's button2 and saves as `target`.
    void chooseAndConvert(const QString& source, const QString& target, const QString& filter = {}) {
        // The order matters: the button exists only once the file is analysed, and the save answer
        // must be waiting before the press, because the press opens the dialog that takes it.
        choose(source);
        dialogs.saveAnswers.push_back({target, filter});
        pressConvert(200);
    }

    // Rows 110 to 200, both included, run from the path line to the button. The second block
    // starts at 260, so it cannot slip into this list.
    std::vector<ShownWidget> upperBlock() {
        std::vector<ShownWidget> upper;
        for (const ShownWidget& widget : shownWidgets(window.innerArea()))
            if (widget.geometry.y() >= 110 && widget.geometry.y() <= 200) upper.push_back(widget);
        return upper;
    }

    // When the row does not hold exactly one widget, the text names the count, for example "<0
    // widgets>", so a failed comparison shows what was there.
    QString line(int y) {
        const auto widgets = row(y);
        return widgets.size() == 1 ? widgets.front().text : QStringLiteral("<%1 widgets>").arg(widgets.size());
    }

    // GoogleTest builds a new fixture for each test, so each starts with a folder of its own, and
    // a count of its entries includes only what that test wrote.
    TempDir dir;
};

// sourceFormat serves both as the source's file ending and as the format it is encoded in. The
// save answers carry no filter, so the target's name alone tells which format is wanted.
struct ConversionCase {
    const char* name;
    const char* sourceFormat;
    const char* target;

    friend void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }
};

class ConvertedFile : public ConversionWindow, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConvertedFile, ShowsItsBlockBelowTheUntouchedFirstOne) {
    const ConversionCase& c = GetParam();
    const QString source = qpath(dir.write(std::string("bild.") + c.sourceFormat, encodedPicture(600, 400, c.sourceFormat)));
    const QString target = qpath(dir.path() / c.target);
    choose(source);
    // Taken between analysis and conversion, so it holds the finished first block, button
    // included, as it must still stand afterwards.
    const auto upperBefore = upperBlock();
    // Makes sure the source really starts at 72 DPI; otherwise the 300 DPI found below could have
    // come from the source.
    ASSERT_EQ(line(130), QStringLiteral("Bildbreite: 21.17 cm, 600 Pixel, 72 DPI"));

    dialogs.saveAnswers.push_back({target, {}});
    pressConvert(200);

    EXPECT_TRUE(dialogs.callsOf(testing::DialogCall::Kind::Warning).empty());
    EXPECT_EQ(upperBlock(), upperBefore);
    EXPECT_EQ(line(260), QStringLiteral("Datei: ") + target);
    // Only the declared resolution changes, not the pixels: 600 / 300 * 2.54 = 5.08 cm where the
    // source had 21.17, and 400 / 300 * 2.54 = 3.39 cm.
    EXPECT_EQ(line(280), QStringLiteral("Bildbreite: 5.08 cm, 600 Pixel, 300 DPI"));
    EXPECT_EQ(line(300), QStringLiteral("Bildhöhe: 3.39 cm, 400 Pixel, 300 DPI"));
    EXPECT_EQ(line(320), QStringLiteral("Diese Datei hat Druckqualität und kann so Verwendet werden"));
    ASSERT_EQ(row(320).size(), 1u);
    EXPECT_EQ(row(320).front().colour, QColor("green"));
    // Row 350 is where the second block's button would stand; the written file passes, so it gets
    // none.
    EXPECT_TRUE(row(350).empty());
    for (const ShownWidget& widget : shownWidgets(window.innerArea())) EXPECT_EQ(widget.geometry.x(), 5);
}

// From the button to the written file's block, the source's headers are read once, when it
// is analysed, and the written file's once, when it is accepted: the conversion takes the
// analysis' word for the source, and the block shows what the acceptance check read.
TEST_P(ConvertedFile, ReadsTheSourcesHeadersAndTheWrittenFilesOnceEach) {
    const ConversionCase& c = GetParam();
    const QString source = qpath(dir.write(std::string("bild.") + c.sourceFormat, encodedPicture(600, 400, c.sourceFormat)));
    // header_reads() is a running count, so only differences from this starting value mean
    // anything.
    const std::uint64_t before = header_reads();
    choose(source);
    EXPECT_EQ(header_reads() - before, 1U) << "the analysis of the source";

    dialogs.saveAnswers.push_back({qpath(dir.path() / c.target), {}});
    pressConvert(200);
    // Stops unless the written file's block is there, because a count of 2 says nothing about a
    // conversion that did not finish.
    ASSERT_EQ(line(280), QStringLiteral("Bildbreite: 5.08 cm, 600 Pixel, 300 DPI"));
    EXPECT_EQ(header_reads() - before, 2U) << "and the acceptance of the written file, which its block shows";
}

// Both formats appear as source and as target, and the third case checks that .JPEG in capitals is
// accepted. Each case runs through both tests above.
INSTANTIATE_TEST_SUITE_P(PrintCheck, ConvertedFile,
                         ::testing::Values(ConversionCase{"JpegToJpeg", "jpg", "neu.jpg"},
                                           ConversionCase{"PngToPng", "png", "neu.png"},
                                           ConversionCase{"PngToJpegInCapitals", "png", "NEU.JPEG"},
                                           ConversionCase{"JpegToPng", "jpg", "neu.png"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The last two arguments are dots per metre: 23622 * 0.0254 = 600 DPI and 7874 * 0.0254 = 200 DPI.
// The height alone falls short, which is enough for the button to be there.
TEST_F(ConversionWindow, BothAxesGet300WhateverTheSourceDeclared) {
    // 600 x 200 DPI: the print width grows, the height shrinks.
    chooseAndConvert(qpath(dir.write("quer.jpg", encodedPicture(600, 400, "jpg", 23622, 7874))),
                     qpath(dir.path() / "neu.jpg"));
    EXPECT_EQ(line(130), QStringLiteral("Bildbreite: 2.54 cm, 600 Pixel, 600 DPI"));
    EXPECT_EQ(line(150), QStringLiteral("Bildhöhe: 5.08 cm, 400 Pixel, 200 DPI"));
    EXPECT_EQ(line(280), QStringLiteral("Bildbreite: 5.08 cm, 600 Pixel, 300 DPI"));
    EXPECT_EQ(line(300), QStringLiteral("Bildhöhe: 3.39 cm, 400 Pixel, 300 DPI"));
}

TEST_F(ConversionWindow, SaveDialogStartsAtRootWithJpgDefault) {
    // The empty target cancels the dialog, so nothing is written, yet its request has been
    // recorded by then.
    chooseAndConvert(qpath(dir.write("bild.jpg", encodedPicture(60, 40, "jpg"))), QString());
    const auto saves = dialogs.callsOf(testing::DialogCall::Kind::SaveFile);
    ASSERT_EQ(saves.size(), 1u);
    const FileDialogRequest& request = saves.front().request;
    EXPECT_EQ(request.title, QStringLiteral("Speichern als"));
    EXPECT_EQ(request.folder, QStringLiteral("/"));
    EXPECT_EQ(request.defaultSuffix, QStringLiteral("jpg"));
    ASSERT_EQ(request.filters.size(), 3);
    EXPECT_TRUE(request.filters[0].startsWith(QStringLiteral("JPG (")));
    EXPECT_TRUE(request.filters[1].startsWith(QStringLiteral("PNG (")));
    EXPECT_TRUE(request.filters[2].startsWith(QStringLiteral("Alle Dateien (")));
}

TEST_F(ConversionWindow, CancelledSaveWritesNothingAndSaysNothing) {
    choose(qpath(dir.write("bild.jpg", encodedPicture(60, 40, "jpg"))));
    const auto before = shownWidgets(window.innerArea());
    // An empty answer has no path, which is how a cancelled save dialog reports itself.
    dialogs.saveAnswers.push_back({});
    pressConvert(200);
    EXPECT_EQ(shownWidgets(window.innerArea()), before);
    EXPECT_TRUE(dialogs.callsOf(testing::DialogCall::Kind::Warning).empty());
    // The one entry is bild.jpg; a temporary file left behind would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(ConversionWindow, RefusedConversionAddsNothingAndShowsOneMessage) {
    choose(qpath(dir.write("bild.jpg", encodedPicture(60, 40, "jpg"))));
    const auto before = shownWidgets(window.innerArea());
    const QString target = qpath(dir.path() / "neu.gif");
    dialogs.saveAnswers.push_back({target, {}});
    pressConvert(200);

    EXPECT_EQ(shownWidgets(window.innerArea()), before);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "neu.gif"));
    const auto warnings = dialogs.callsOf(testing::DialogCall::Kind::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings.front().text.contains(target)) << warnings.front().text.toStdString();
}

// The system's reasons reach the window in German, from the engine's one table.
TEST_F(ConversionWindow, ARefusedTargetIsExplainedInGerman) {
    choose(qpath(dir.write("bild.jpg", encodedPicture(60, 40, "jpg"))));
    struct Refusal {
        std::filesystem::path target;
        QString reason;
    };
    // A folder with the target's name: the new file can be made, but it cannot take the folder's
    // place.
    std::filesystem::create_directory(dir.path() / "ordner.jpg");
    // Three stages fail in turn: the parent folder does not exist, the name of 304 characters
    // exceeds the usual limit of 255, and the existing target is a folder.
    std::vector<Refusal> refusals = {
        {dir.path() / "fehlt" / "neu.jpg",
         QStringLiteral("Die Datei konnte nicht angelegt werden: Datei oder Ordner nicht gefunden.")},
        {dir.path() / (std::string(300, 'n') + ".jpg"),
         QStringLiteral("Der Dateiname ist für dieses Dateisystem zu lang: Der Name ist zu lang.")},
        {dir.path() / "ordner.jpg", QStringLiteral("Die vorhandene Datei konnte nicht ersetzt werden: Das ist ein Ordner.")},
    };
    // All refusals use the same window: a refused conversion leaves the block and its button in
    // place, so the next press works from the same source.
    for (const auto& refusal : refusals) {
        const QString target = qpath(refusal.target);
        dialogs.saveAnswers.push_back({target, {}});
        pressConvert(200);
        const auto warnings = dialogs.callsOf(testing::DialogCall::Kind::Warning);
        ASSERT_FALSE(warnings.empty());
        // Warnings pile up over the loop, so the newest is the last. Were none added, back() would
        // return the previous one, whose target differs, and the comparison would fail. The
        // expected text is built by texts::conversion_failed, so this pins the reason and not the
        // wording around it.
        EXPECT_EQ(warnings.back().text, texts::conversion_failed(target, refusal.reason)) << target.toStdString();
    }
}

// Source and target are the same file, so the source must have been read in full before the new
// content takes its place.
TEST_F(ConversionWindow, ConvertingOverTheSourceReplacesItWhole) {
    const auto source = dir.write("bild.jpg", encodedPicture(600, 400, "jpg"));
    chooseAndConvert(qpath(source), qpath(source));
    EXPECT_EQ(line(280), QStringLiteral("Bildbreite: 5.08 cm, 600 Pixel, 300 DPI"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
}

TEST_F(ConversionWindow, NewFileRemovesTheConvertedBlockOfTheOldOne) {
    chooseAndConvert(qpath(dir.write("a.jpg", encodedPicture(600, 400, "jpg"))), qpath(dir.path() / "a300.jpg"));
    ASSERT_EQ(row(260).size(), 1u);

    choose(qpath(dir.write("b.jpg", encodedPicture(90, 60, "jpg"))));
    // Every remaining widget must lie above 260, which covers the whole second block and not just
    // its path line.
    for (const ShownWidget& widget : shownWidgets(window.innerArea())) EXPECT_LT(widget.geometry.y(), 260);
    // 90 / 72 * 2.54 is 3.175, right between two values; the expected 3.17 makes a change in the
    // rounding show up here.
    EXPECT_EQ(line(130), QStringLiteral("Bildbreite: 3.17 cm, 90 Pixel, 72 DPI"));
}

TEST_F(ConversionWindow, FailedAnalysisKeepsTheShownFileAsWhatButton2Converts) {
    choose(qpath(dir.write("a.jpg", encodedPicture(600, 400, "jpg"))));
    // JFIF unit 0 declares no resolution, so this choice fails and leaves a.jpg's block on screen.
    // Its size of 30 x 20 differs from a.jpg's on purpose of the check at the end.
    choose(qpath(dir.write("b.jpg", JpegBuilder().jfif(0, 1, 1).sof(30, 20).sos().eoi().build())));
    ASSERT_EQ(dialogs.callsOf(testing::DialogCall::Kind::Warning).size(), 1u);

    dialogs.saveAnswers.push_back({qpath(dir.path() / "neu.jpg"), {}});
    pressConvert(200);
    // 600 pixels identify a.jpg as what was converted; b.jpg would have shown 30.
    EXPECT_EQ(line(280), QStringLiteral("Bildbreite: 5.08 cm, 600 Pixel, 300 DPI"));
}

// A block's button converts its file only while it is the one analysed: one changed since
// (even at the same size with its time set back, where only the change time or the file
// number tells) is refused in one message, and nothing is written.
class ChangedSource : public ConversionWindow, public ::testing::WithParamInterface<FileChange> {
protected:
    // The target exists beforehand with known content, so a write to it can be noticed even if it
    // is later undone only in part. The source is changed by each test itself, at the moment it
    // examines.
    void SetUp() override {
        source = dir.write("a.jpg", encodedPicture(600, 400, "jpg"));
        target = dir.write("neu.jpg", old_target);
        choose(qpath(source));
        // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test presses a
        // button that is not there.
        ASSERT_EQ(row(200).size(), 1U) << "a.jpg's button2";
    }

    // Nothing written, nothing left beside the target, nothing added to the window.
    void expectNothingWritten(const std::vector<ShownWidget>& before) {
        EXPECT_EQ(fileBytes(target), old_target);
        // A set, because a directory is listed in no fixed order.
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
        // Here the change itself takes a.jpg away, so its absence is expected; in the other cases
        // it must still be there.
        const bool removed = GetParam() == FileChange::Removed;
        const std::set<std::string> left =
            removed ? std::set<std::string>{"neu.jpg"} : std::set<std::string>{"a.jpg", "neu.jpg"};
        EXPECT_EQ(names, left);
        EXPECT_EQ(shownWidgets(window.innerArea()), before);
    }

    std::filesystem::path source, target;
    const Bytes old_target = bytes_of("the target as it was");
};

// The change comes before the press, so the button's own check finds it and no save dialog is
// asked for. With no target chosen yet, the message is the bare reason.
TEST_P(ChangedSource, BeforeTheButtonIsRefusedBeforeTheSaveDialog) {
    const auto before = shownWidgets(window.innerArea());
    change_file(source, GetParam());
    pressConvert(200);

    EXPECT_TRUE(dialogs.callsOf(testing::DialogCall::Kind::SaveFile).empty());
    const auto warnings = dialogs.callsOf(testing::DialogCall::Kind::Warning);
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(warnings.front().text, QStringLiteral("Die Datei wurde seit der Prüfung verändert; bitte erneut auswählen."));
    expectNothingWritten(before);
}

TEST_P(ChangedSource, WhileTheSaveDialogIsOpenIsRefusedByTheConversion) {
    const auto before = shownWidgets(window.innerArea());
    // The hook runs while the save dialog is open, after the button's check has passed. Only the
    // check made by the conversion itself can still notice the change.
    dialogs.whileSaving = [&] { change_file(source, GetParam()); };
    dialogs.saveAnswers.push_back({qpath(target), {}});
    pressConvert(200);

    const auto warnings = dialogs.callsOf(testing::DialogCall::Kind::Warning);
    ASSERT_EQ(warnings.size(), 1U);
    // The reason is the same as before the dialog, but it now comes from the conversion and is
    // wrapped together with the chosen target.
    EXPECT_EQ(warnings.front().text,
              texts::conversion_failed(qpath(target),
                                       QStringLiteral("Die Datei wurde seit der Prüfung verändert; bitte erneut auswählen.")));
    expectNothingWritten(before);
}

// Both tests run once for each kind of change. The names must be unique and made of letters,
// digits or underscores, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(PrintCheck, ChangedSource, ::testing::ValuesIn(every_file_change),
                         [](const auto& info) { return std::string(change_name(info.param)); });

}  // namespace
}  // namespace korvane::test
