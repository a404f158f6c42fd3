// A file as pieces in memory and spans of a source on disk, read anywhere as the one file
// they make; and the few blocks that many small reads of a source go through.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/formats/file_pieces.hpp"
#include "core/io/block_cached_source.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/noted_reads.hpp"

namespace korvane::test {
namespace {

// The i / 251 term keeps the pattern from repeating every 256 bytes: with step 3, byte 0 is 0 and
// byte 256 is 768 + 1, cut to 1. A read shifted by 256 therefore shows.
Bytes counting_bytes(std::size_t size, unsigned step) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * step + i / 251);
    return out;
}

// Every read of `file` that `expected` (the file joined) can answer, and none past it.
void expect_reads_as(const FilePieces& file, const Bytes& expected, const char* name) {
    // An ASSERT in a helper returns from the helper only, so the calling test goes on with its
    // next case.
    ASSERT_EQ(file.size(), expected.size()) << name;
    const std::size_t size = expected.size();
    // `from` never exceeds the size, which keeps size - from below from wrapping around. An empty
    // file still gets one pass, at 0.
    for (std::size_t from = 0; from <= size; from += 7) {
        // No bytes, one byte, a few, more than either made part holds, and the whole file, which
        // fits only from 0.
        for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{13}, std::size_t{400}, size}) {
            // Filled with a marker so that a read which reports success without writing is
            // unlikely to match.
            Bytes out(length, 0xEE);
            // In a file of 3000 bytes, at 2996, one byte fits and 13 do not; the longer read must
            // be refused outright.
            const bool inside = length <= size - from;
            ASSERT_EQ(file.read(from, out), inside) << name << " at " << from << ", " << length;
            if (!inside) continue;
            ASSERT_TRUE(std::equal(out.begin(), out.end(), expected.begin() + static_cast<std::ptrdiff_t>(from)))
                << name << " at " << from << ", " << length;
            // each() may hand the range over in several spans; joined in the order they come, they
            // must equal what read() gave.
            Bytes taken;
            EXPECT_TRUE(file.each(from, from + length, [&](std::span<const std::uint8_t> p) {
                taken.insert(taken.end(), p.begin(), p.end());
            }));
            ASSERT_EQ(taken, out) << name << ", each(), at " << from << ", " << length;
        }
        // Asked only below the size; what at() answers at the end is not tested here.
        if (from < size) {
            ASSERT_EQ(file.at(from), expected[from]) << name << " at " << from;
        }
    }
}

TEST(FilePieces, PartsInMemoryAndOnDiskReadAsTheFileTheyMake) {
    const Bytes source = counting_bytes(3000, 3);
    const Bytes made_a = counting_bytes(17, 11), made_b = counting_bytes(300, 5);
    struct Case {
        const char* name;
        std::vector<FilePart> parts;
    };
    // The third case swaps two source spans and leaves out source byte 1999, giving 1000 + 17 +
    // 1999 + 300 = 3316 bytes. The fourth puts empty parts first, between and beside a one-byte
    // part, for 3018 bytes, so a lookup has to step over parts that hold nothing.
    const Case cases[] = {
        {"the source whole", {FilePart::of_source(0, source.size())}},
        {"made bytes alone", {FilePart::of_made(made_a), FilePart::of_made(made_b)}},
        {"new bytes between spans of the source, in another order",
         {FilePart::of_source(2000, 1000), FilePart::of_made(made_a), FilePart::of_source(0, 1999),
          FilePart::of_made(made_b)}},
        {"empty parts between them",
         {FilePart::of_made({}), FilePart::of_source(10, 0), FilePart::of_source(5, 1), FilePart::of_made({}),
          FilePart::of_source(0, 3000), FilePart::of_made(made_a)}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        // The expected file is joined straight from the parts' own fields, without FilePieces, so
        // the two ways of reading stay independent.
        Bytes joined;
        for (const FilePart& part : c.parts) {
            if (part.from_source) {
                joined.insert(joined.end(), source.begin() + static_cast<std::ptrdiff_t>(part.offset),
                              source.begin() + static_cast<std::ptrdiff_t>(part.offset + part.length));
            } else {
                joined.insert(joined.end(), part.made.begin(), part.made.end());
            }
        }
        NotedReads disk(source);
        expect_reads_as(FilePieces(c.parts, disk), joined, c.name);
    }
    // Without a part list, the source alone is the file and offsets match one to one.
    NotedReads disk(source);
    expect_reads_as(FilePieces(disk), source, "a source as a file");
}

TEST(FilePieces, AReadTheSourceFailsFailsAndNothingElse) {
    const Bytes source = counting_bytes(5000, 3);
    const Bytes made = counting_bytes(100, 7);
    NotedReads disk(source);
    // An offset in the source, not in the file. The part starts at source byte 3000 and file byte
    // 100, so the first failing file byte is 1100.
    disk.fail_from = 4000;
    const std::vector<FilePart> parts{FilePart::of_made(made), FilePart::of_source(3000, 2000)};
    const FilePieces file(parts, disk);
    Bytes out(50);
    EXPECT_TRUE(file.read(0, out)) << "the bytes in memory";
    // File bytes 1050 to 1099 are source bytes 3950 to 3999: the read ends exactly where the
    // failures begin.
    EXPECT_TRUE(file.read(100 + 950, out)) << "before the failing bytes";
    // File bytes 1090 to 1139 straddle source byte 4000; ten good bytes do not make the read
    // succeed.
    EXPECT_FALSE(file.read(100 + 990, out)) << "across them";
    std::size_t taken = 0;
    EXPECT_FALSE(file.each(0, file.size(), [&](std::span<const std::uint8_t> p) { taken += p.size(); }));
    // Spans may already have been handed over when the source fails, so a caller has to check the
    // result before using what it took.
    EXPECT_LT(taken, file.size());
    // Source byte 4500 really holds 205, so 0 is the answer to a failed read. at() cannot tell
    // that apart from a stored zero.
    EXPECT_EQ(file.at(100 + 1500), 0);
}

TEST(BlockCachedSource, ReadsWhatTheSourceReadsInFewReadsOfIt) {
    constexpr std::size_t block = BlockCachedSource::block_size;
    // Five full blocks and a sixth of 123 bytes, so the last block is a short one.
    const Bytes bytes = counting_bytes(5 * block + 123, 13);
    NotedReads disk(bytes);
    BlockCachedSource cached(disk);
    ASSERT_EQ(cached.size(), bytes.size());

    // Reads at every kind of place: within a block, across two, the last short block,
    // larger than a block, none at all, and past the end.
    const std::pair<std::uint64_t, std::size_t> reads[] = {
        {0, 1}, {5, 12}, {block - 3, 8}, {2 * block - 1, block}, {5 * block, 123}, {5 * block + 100, 23},
        {100, 3 * block}, {block, 0}, {bytes.size(), 0},
    };
    for (const auto& [at, n] : reads) {
        Bytes out(n);
        ASSERT_TRUE(cached.read_into(at, out)) << at << ", " << n;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at))) << at << ", " << n;
    }
    Bytes one(1), two(2);
    EXPECT_FALSE(cached.read_into(bytes.size(), one));
    // One of the two bytes exists, but a read that runs past the end fails as a whole.
    EXPECT_FALSE(cached.read_into(bytes.size() - 1, two));

    // A directory's entries and the two arrays they point to, read a few bytes at a time
    // in turn: each block is read once.
    NotedReads fresh(bytes);
    // A second cache over a source of its own, so the noted reads hold nothing from the checks
    // above.
    BlockCachedSource walked(fresh);
    for (std::size_t i = 0; i < block / 4; ++i) {
        // The three arrays lie in blocks 0, 2 and 4 and are visited in turn, so the cache must
        // hold three blocks at once; with fewer it would fetch them again on each round.
        for (const std::uint64_t array : {std::uint64_t{0}, std::uint64_t{2 * block}, std::uint64_t{4 * block}}) {
            Bytes value(4);
            ASSERT_TRUE(walked.read_into(array + 4 * i, value));
        }
    }
    // Start and end offsets in the order the blocks were first needed; a repeated or smaller fetch
    // would add entries.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks{
        {0, block}, {2 * block, 3 * block}, {4 * block, 5 * block}};
    EXPECT_EQ(fresh.reads, blocks);
}

TEST(BlockCachedSource, AFailedReadIsNotKeptAsRead) {
    const Bytes bytes = counting_bytes(3 * BlockCachedSource::block_size, 5);
    NotedReads disk(bytes);
    disk.fail_from = BlockCachedSource::block_size + 10;
    BlockCachedSource cached(disk);
    Bytes out(4);
    // The four bytes wanted end before the failing offset, at block_size + 10, but the cache
    // fetches the whole block around them, so the read fails.
    EXPECT_FALSE(cached.read_into(BlockCachedSource::block_size + 2, out));
    disk.fail_from = UINT64_MAX;
    // The same read once the source works again. Had the failed block been marked as held, this
    // would return whatever its buffer contained.
    ASSERT_TRUE(cached.read_into(BlockCachedSource::block_size + 2, out));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + BlockCachedSource::block_size + 2));
}

}  // namespace
}  // namespace korvane::test
