// The streamed atomic replace, for a file made while it is written (a conversion between
// formats): what the producer gives arrives whole and in order (a head it gives last at
// the start), and a producer that gives up, a head the check refuses or a stop leave the
// target as it was and no temporary.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/io/atomic_write.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_access.hpp"

namespace korvane::test {
namespace {

const ReadBackCheck accept_all = [](std::span<const std::uint8_t>) { return true; };

// Pieces of very different sizes: single bytes, one larger than the writer's buffer, and
// enough in all to be read back in several pieces.
std::vector<Bytes> mixed_pieces() {
    std::vector<Bytes> pieces;
    for (int i = 0; i < 100; ++i) pieces.push_back(Bytes{static_cast<std::uint8_t>(i)});
    Bytes large((std::size_t{3} << 20) + 5);
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 13 + (i >> 10));
    pieces.push_back(std::move(large));
    pieces.push_back(bytes_of(" and a tail"));
    return pieces;
}

Bytes joined(const std::vector<Bytes>& pieces) {
    Bytes whole;
    for (const auto& piece : pieces) whole.insert(whole.end(), piece.begin(), piece.end());
    return whole;
}

ByteProducer producing(const std::vector<Bytes>& pieces) {
    return [&pieces](const ByteWriter& write) {
        for (const auto& piece : pieces) {
            if (!write(piece)) return false;
        }
        return true;
    };
}

TEST(StreamedWrite, TheFileIsWhatTheProducerGaveAndTheCheckSeesItsStart) {
    TempDir dir;
    const auto target = dir.write("neu.png", bytes_of("old"));
    const auto pieces = mixed_pieces();
    Bytes seen;
    const ReadBackCheck keep = [&](std::span<const std::uint8_t> head) {
        seen.assign(head.begin(), head.end());
        return true;
    };
    ASSERT_EQ(replace_file_streamed(target, producing(pieces), keep), std::nullopt);
    EXPECT_EQ(read_file(target), joined(pieces));
    EXPECT_EQ(seen, joined(pieces)) << "a file shorter than the head limit is judged whole";
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"neu.png"});
}

struct RefusalRow {
    const char* name;
    bool gives_up_after_writing;  // the producer writes it all and then says it failed
    bool head_accepted;
    WriteError error;
};

void PrintTo(const RefusalRow& row, std::ostream* out) { *out << row.name; }

class StreamedRefusal : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(StreamedRefusal, LeavesTheTargetAsItWasAndNoTemporary) {
    const RefusalRow& row = GetParam();
    TempDir dir;
    const Bytes old = bytes_of("the old picture");
    const auto target = dir.write("alt.png", old);
    const auto pieces = mixed_pieces();
    const ByteProducer produce = [&](const ByteWriter& write) {
        return producing(pieces)(write) && !row.gives_up_after_writing;
    };
    const ReadBackCheck judge = [&](std::span<const std::uint8_t>) { return row.head_accepted; };
    const auto failure = replace_file_streamed(target, produce, judge);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error, row.error);
    EXPECT_EQ(read_file(target), old);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"alt.png"});
}

INSTANTIATE_TEST_SUITE_P(Table, StreamedRefusal,
                         ::testing::Values(RefusalRow{"ProducerGivesUp", true, true, WriteError::Abandoned},
                                           RefusalRow{"HeadRefused", false, false, WriteError::NotDeclared300}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every ask of a full streamed write, stopped in turn: between the pieces read back and
// right before the rename.
TEST(StreamedWrite, AStopAtAnyAskLeavesTheTargetAsItWasAndNoTemporary) {
    TempDir dir;
    const Bytes old = bytes_of("the picture as it was");
    const auto target = dir.write("bild.png", old);
    const auto pieces = mixed_pieces();

    std::size_t ask_count = 0;
    {
        TempDir counting;
        const WriteProgress count = [&](WriteStep, double) { return ++ask_count, true; };
        ASSERT_EQ(replace_file_streamed(counting.path() / "bild.png", producing(pieces), accept_all, count),
                  std::nullopt);
    }
    ASSERT_GE(ask_count, 2U) << "the read-back is asked about and the rename is";
    for (std::size_t stop_at = 0; stop_at < ask_count; ++stop_at) {
        std::size_t asked = 0;
        const WriteProgress stop = [&](WriteStep, double) { return asked++ < stop_at; };
        const auto failure = replace_file_streamed(target, producing(pieces), accept_all, stop);
        ASSERT_TRUE(failure.has_value()) << "stopped at ask " << stop_at;
        EXPECT_EQ(failure->error, WriteError::Cancelled) << "stopped at ask " << stop_at;
        EXPECT_EQ(asked, stop_at + 1) << "no ask after the stop";
        EXPECT_EQ(read_file(target), old) << "stopped at ask " << stop_at;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"bild.png"}) << "stopped at ask " << stop_at;
    }
}

// A file read back in many pieces: a stop part-way through is heard there.
TEST(StreamedWrite, AStopWhileReadingBackIsHeardPartWay) {
    TempDir dir;
    const Bytes old = bytes_of("the picture as it was");
    const auto target = dir.write("bild.png", old);
    const auto pieces = mixed_pieces();
    const WriteProgress stop_part_way = [](WriteStep step, double fraction) {
        return !(step == WriteStep::Checking && fraction > 0 && fraction < 1);
    };
    const auto failure = replace_file_streamed(target, producing(pieces), accept_all, stop_part_way);
    ASSERT_TRUE(failure.has_value()) << "no ask part-way through the read-back";
    EXPECT_EQ(failure->error, WriteError::Cancelled);
    EXPECT_EQ(read_file(target), old);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"bild.png"});
}

// The check of the file's start may take a while; a stop that comes meanwhile is heard
// before the file takes the target's name.
TEST(StreamedWrite, AStopWhileTheFileIsJudgedIsHeardBeforeTheRename) {
    TempDir dir;
    const Bytes old = bytes_of("the picture as it was");
    const auto target = dir.write("bild.png", old);
    const auto pieces = mixed_pieces();
    bool stop = false;
    const ReadBackCheck judge_then_stop = [&](std::span<const std::uint8_t>) {
        stop = true;  // the user presses "Abbrechen" meanwhile
        return true;
    };
    const WriteProgress progress = [&](WriteStep, double) { return !stop; };
    const auto failure = replace_file_streamed(target, producing(pieces), judge_then_stop, progress);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error, WriteError::Cancelled);
    EXPECT_EQ(read_file(target), old);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"bild.png"});
}

// A producer whose head comes last: `head` into the room reserved for it, the pieces after.
HeadLastProducer head_last(const Bytes& head, const std::vector<Bytes>& pieces, std::size_t reserve) {
    return [&head, &pieces, reserve](const HeadLastWriter& out) -> std::optional<Bytes> {
        if (!out.reserve_head(reserve)) return std::nullopt;
        for (const auto& piece : pieces) {
            if (!out.write(piece)) return std::nullopt;
        }
        return head;
    };
}

// A head larger than the writer's buffer, so its room is written in several pieces too.
Bytes large_head() {
    Bytes head((std::size_t{1} << 20) + 77);
    for (std::size_t i = 0; i < head.size(); ++i) head[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return head;
}

TEST(StreamedWriteHeadLast, TheHeadGivenLastStandsAtTheStartAndTheCheckSeesIt) {
    for (const Bytes& head : {bytes_of("II*\0head"), large_head()}) {
        SCOPED_TRACE(head.size());
        TempDir dir;
        const auto target = dir.write("neu.tif", bytes_of("old"));
        const auto pieces = mixed_pieces();
        Bytes seen;
        const ReadBackCheck keep = [&](std::span<const std::uint8_t> start) {
            seen.assign(start.begin(), start.end());
            return true;
        };
        ASSERT_EQ(replace_file_streamed_head_last(target, head_last(head, pieces, head.size()), keep), std::nullopt);
        const Bytes whole = concat(head, joined(pieces));
        EXPECT_EQ(read_file(target), whole);
        EXPECT_EQ(seen, whole) << "the check judges the file with its head in place";
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"neu.tif"});
    }
}

// A head of another size than its room, or one written before its room was asked for,
// would leave zeros or cut the file: the write is given up, and nothing is left.
TEST(StreamedWriteHeadLast, AHeadThatDoesNotFitItsRoomGivesTheFileUp) {
    TempDir dir;
    const Bytes old = bytes_of("the old picture");
    const auto target = dir.write("alt.tif", old);
    const auto pieces = mixed_pieces();
    const Bytes head = bytes_of("MM\0*head");
    for (const std::size_t reserve : {head.size() - 1, head.size() + 1}) {
        const auto failure = replace_file_streamed_head_last(target, head_last(head, pieces, reserve), accept_all);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->error, WriteError::Abandoned);
    }
    const HeadLastProducer late_room = [&](const HeadLastWriter& out) -> std::optional<Bytes> {
        if (!out.write(pieces.front())) return std::nullopt;
        if (out.reserve_head(head.size())) return head;
        return std::nullopt;
    };
    const auto failure = replace_file_streamed_head_last(target, late_room, accept_all);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error, WriteError::Abandoned);
    EXPECT_EQ(read_file(target), old);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"alt.tif"});
}

}  // namespace
}  // namespace korvane::test
