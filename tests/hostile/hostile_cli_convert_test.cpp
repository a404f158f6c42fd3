// The hostile table through korvane-check --convert, run as a process: OUT's block when
// written, the reason when not, and a decode beyond the limit refused before its memory
// is taken.

#include <gtest/gtest.h>

#include "core/texts/block_texts.hpp"
#include "core/conversion/read_back_check.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/hostile/file_bytes.hpp"
#include "tests/hostile/folder_listing.hpp"
#include "tests/hostile/hostile_files.hpp"
#include "tests/support/process/run_process.hpp"

namespace korvane::test {
namespace {

class HostileCliConvert : public ::testing::TestWithParam<HostileFile> {};

TEST_P(HostileCliConvert, WritesOrGivesTheReason) {
    const HostileFile& row = GetParam();
    // Both target formats run for each row, each in its own folder, so a file left by the first
    // cannot disturb the second.
    for (const auto& [extension, expected] : {std::pair{std::string(".jpg"), row.to_jpeg}, std::pair{std::string(".png"), row.to_png}}) {
        SCOPED_TRACE("to " + extension);
        TempDir dir;
        const auto source = place(row, dir.path());
        const auto target = dir.path() / ("ausgabe" + extension);
        // Taken after place(), so the listing already holds the source; a refusal must leave
        // exactly this.
        const auto before = folder_listing(dir.path());
        const auto run = run_process(KORVANE_CHECK, {"--convert", target.string(), source.string()});
        ASSERT_NE(run.status, 124) << "korvane-check hung";
        // 512 * 1024 KiB is 512 MiB. The 20000 x 20000 RGBA row would need about 1.6 GB if it were
        // decoded.
        EXPECT_LT(run.peak_rss_kib, 512 * 1024) << "korvane-check took what the file claims";
        // A row whose analysis fails is refused for either format, even where its conversion
        // column is empty. In that case no particular reason is known, and only some text on
        // stderr is required.
        if (row.analysis || expected) {
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.out, "");
            if (expected) EXPECT_NE(run.err.find(conversion_failure_text({*expected, {}})), std::string::npos) << run.err;
            else EXPECT_NE(run.err, "");
            EXPECT_EQ(folder_listing(dir.path()), before);
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        const Bytes written = read_bytes(target);
        const auto analysis = analyse_bytes(written);
        // std::get throws on the wrong alternative, so the test stops here if the written file
        // cannot be analysed.
        ASSERT_TRUE(std::holds_alternative<Analysis>(analysis));
        const auto& after = std::get<Analysis>(analysis);
        // The expected block is computed from the written bytes, not the source's, and names the
        // target.
        EXPECT_EQ(run.out, path_line(target.string()) + "\n" + width_line(after) + "\n" + height_line(after) + "\n" +
                               verdict_text(after) + "\n");
        // The written picture must keep the source's pixel size; reaching 300 DPI by resampling
        // would fail here.
        const auto source_info = std::get<Analysis>(analyse_bytes(row.bytes)).info;
        EXPECT_TRUE(declares_300dpi(written, source_info.width, source_info.height));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileCliConvert, ::testing::ValuesIn(regular_rows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korvane::test
