// The hostile table in the real window, offscreen: the block or the one warning each
// file gets, conversions through button2, and a file that changes after its analysis.

#include <gtest/gtest.h>

#include <QColor>
#include <QLabel>

#include "check/texts.hpp"
#include "core/texts/catalogue.hpp"
#include "core/texts/block_texts.hpp"
#include "core/conversion/read_back_check.hpp"
#include "tests/check/window_fixture.hpp"
#include "tests/hostile/file_bytes.hpp"
#include "core/io/file_reader.hpp"
#include "tests/hostile/folder_listing.hpp"
#include "tests/hostile/hostile_files.hpp"

namespace korvane::test {
namespace {

// A string_view need not end in a null character, so the length is passed along with the UTF-8
// bytes.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The reason the window gives for a row that fails to be analysed.
QString window_reason(const HostileFile& row) {
    // A Regular row must have `analysis` set, since it is dereferenced here. The other kinds fail
    // before there are bytes to analyse, so their reason is a read failure instead.
    switch (row.kind) {
        case Kind::Regular: return qtext(failure_text(*row.analysis));
        case Kind::Directory: return qtext(read_failure_text({ReadError::IsFolder, {}}));
        case Kind::Fifo: return qtext(read_failure_text({ReadError::NotRegular, {}}));
        case Kind::DanglingSymlink: return qtext(read_failure_text({ReadError::NotFound, {}}));
    }
    return {};
}

// Gives an empty string when the row holds no widget or more than one, so a missing or doubled
// line fails the comparison with its expected text.
QString shown_text(const std::vector<ShownWidget>& row) { return row.size() == 1 ? row.front().text : QString(); }

// WithParamInterface adds only the parameter, because the window fixture already brings
// GoogleTest's Test base and TestWithParam would bring a second one.
class HostileWindow : public PrintCheckWindow, public ::testing::WithParamInterface<HostileFile> {
protected:
    std::size_t warning_count() { return dialogs.callsOf(testing::DialogCall::Kind::Warning).size(); }
    // Needs at least one recorded warning, as back() on an empty list is undefined; check
    // warning_count() first.
    QString last_warning() { return dialogs.callsOf(testing::DialogCall::Kind::Warning).back().text; }
};

TEST_P(HostileWindow, ShowsTheBlockOrOneWarning) {
    // Called `file` because `row` would hide the fixture's row(), which is used below.
    const HostileFile& file = GetParam();
    TempDir dir;
    const auto path = place(file, dir.path());
    choose(qpath(path));

    if (file.analysis) {
        ASSERT_EQ(warning_count(), 1U);
        EXPECT_EQ(last_warning(), texts::analysis_failed(qpath(path), window_reason(file)));
        EXPECT_TRUE(row(110).empty()) << "a block for a file that failed";
        return;
    }
    EXPECT_EQ(warning_count(), 0U);
    // The expected lines come from the same text functions as korvane-check's output, so window
    // and command line must agree word for word.
    const auto analysis = std::get<Analysis>(analyse_bytes(file.bytes));
    EXPECT_EQ(shown_text(row(110)), qtext(path_line(path.string())));
    EXPECT_EQ(shown_text(row(130)), qtext(width_line(analysis)));
    EXPECT_EQ(shown_text(row(150)), qtext(height_line(analysis)));
    EXPECT_EQ(shown_text(row(170)), qtext(verdict_text(analysis)));
}

INSTANTIATE_TEST_SUITE_P(Table, HostileWindow, ::testing::ValuesIn(hostile_files()),
                         [](const auto& info) { return info.param.name; });

// Converting each row that can be analysed, to either format, as the engine answers.
struct ConversionRow {
    // A copy, so the row outlives the table it was taken from.
    HostileFile file;
    std::string extension;
    // Empty when the file must be written, otherwise the reason the warning must give.
    std::optional<ConversionError> expected;
};

void PrintTo(const ConversionRow& row, std::ostream* os) { *os << row.file.name << " to " << row.extension; }

// Each file that passes the filter gives two rows, one for each format. Jpeg65535By65535, for
// instance, gives a .jpg row that must be written and a .png row that must be refused with
// SourceTooLarge.
std::vector<ConversionRow> conversion_rows() {
    std::vector<ConversionRow> rows;
    for (const auto& file : regular_rows()) {
        if (file.analysis || !file.falls_short) continue;  // button2 is shown only for these
        rows.push_back({file, ".jpg", file.to_jpeg});
        rows.push_back({file, ".png", file.to_png});
    }
    return rows;
}

class HostileWindowConversion : public PrintCheckWindow, public ::testing::WithParamInterface<ConversionRow> {
protected:
    // Presses the upper block's button2 and answers the save dialog with `target`.
    void convert_to(const std::filesystem::path& target) {
        // The answer has to be queued before the press, which is what opens the save dialog.
        dialogs.saveAnswers.push_back({qpath(target), texts::all_files_filter});
        pressConvert(200);
    }
};

TEST_P(HostileWindowConversion, WritesTheLowerBlockOrWarnsOnce) {
    const ConversionRow& conversion = GetParam();
    TempDir dir;
    const auto source = place(conversion.file, dir.path());
    choose(qpath(source));
    // Widgets and folder are recorded after the analysis and before the conversion, so that a
    // refusal can be shown to have changed neither.
    const auto top_block = shownWidgets(window.innerArea());
    const auto before = folder_listing(dir.path());
    const auto target = dir.path() / ("Ausgabe für den Druck" + conversion.extension);
    convert_to(target);

    const auto warnings = dialogs.callsOf(testing::DialogCall::Kind::Warning);
    if (conversion.expected) {
        ASSERT_EQ(warnings.size(), 1U);
        EXPECT_EQ(warnings.back().text,
                  texts::conversion_failed(qpath(target), qtext(conversion_failure_text({*conversion.expected, {}}))));
        // Equal to the earlier widgets: the upper block still stands and no lower block has
        // appeared.
        EXPECT_EQ(shownWidgets(window.innerArea()), top_block);
        EXPECT_EQ(folder_listing(dir.path()), before);
        return;
    }
    // The message is evaluated only when the assertion fails, so back() is not reached on an empty
    // list.
    ASSERT_TRUE(warnings.empty()) << warnings.back().text.toStdString();
    // The lower block sits 150 below the upper one: its path is at 110 + 150 = 260 and its verdict
    // at 170 + 150 = 320.
    EXPECT_EQ(shown_text(row(260)), qtext(path_line(target.string())));
    EXPECT_EQ(shown_text(row(320)), QStringLiteral("Diese Datei hat Druckqualität und kann so Verwendet werden"));
    const auto source_info = std::get<Analysis>(analyse_bytes(conversion.file.bytes)).info;
    EXPECT_TRUE(declares_300dpi(read_bytes(target), source_info.width, source_info.height));
}

INSTANTIATE_TEST_SUITE_P(Table, HostileWindowConversion, ::testing::ValuesIn(conversion_rows()),
                         [](const auto& info) {
                             // Each file appears twice, so the format is added to keep the names
                             // unique, as in "Jpeg65535By65535ToPng". The extension itself cannot
                             // be used, since GoogleTest allows no dot in a name.
                             return info.param.file.name + (info.param.extension == ".jpg" ? "ToJpeg" : "ToPng");
                         });

}  // namespace
}  // namespace korvane::test
