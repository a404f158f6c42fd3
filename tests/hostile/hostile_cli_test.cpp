// The hostile table through korvane-check, run as a process as a user would run it:
// the block or the reason for each file.

#include <gtest/gtest.h>

#include "core/texts/block_texts.hpp"
#include "core/io/file_reader.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/hostile/hostile_files.hpp"
#include "tests/support/process/run_process.hpp"

namespace korvane::test {
namespace {

// The reason korvane-check gives for a row that is not a regular file: the window's.
std::string unreadable_reason(Kind kind) {
    switch (kind) {
        case Kind::Directory: return read_failure_text({ReadError::IsFolder, {}});
        case Kind::Fifo: return read_failure_text({ReadError::NotRegular, {}});
        case Kind::DanglingSymlink: return read_failure_text({ReadError::NotFound, {}});
        case Kind::Regular: break;
    }
    return {};
}

class HostileCli : public ::testing::TestWithParam<HostileFile> {};

TEST_P(HostileCli, CheckPrintsTheBlockOrTheReason) {
    const HostileFile& row = GetParam();
    TempDir dir;
    const auto path = place(row, dir.path());
    const auto run = run_process(KORVANE_CHECK, {path.string()});
    ASSERT_NE(run.status, 124) << "korvane-check hung";

    if (row.analysis) {
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        const std::string start = "korvane-check: " + path.string() + ": ";
        if (row.kind == Kind::Regular)
            EXPECT_EQ(run.err, start + std::string(failure_text(*row.analysis)) + "\n");
        else
            EXPECT_EQ(run.err, start + unreadable_reason(row.kind) + "\n");
        return;
    }
    const auto analysis = std::get<Analysis>(analyse_bytes(row.bytes));
    EXPECT_EQ(run.status, row.falls_short ? 1 : 0);
    EXPECT_EQ(run.out, path_line(path.string()) + "\n" + width_line(analysis) + "\n" + height_line(analysis) + "\n" +
                           verdict_text(analysis) + "\n");
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Table, HostileCli, ::testing::ValuesIn(hostile_files()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korvane::test
