// A write and a conversion that their caller follows and stops: each step is reported in
// order, and a stop at any point before the rename leaves the target as it was and no
// temporary file beside it.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/conversion/conversion.hpp"
#include "core/io/atomic_write.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/jpeg_builder.hpp"
#include "tests/write/file_access.hpp"
#include "tests/write/picture_rows.hpp"

namespace korvane::test {
namespace {

// Takes any contents read back, so a failure seen in the tests below cannot come from this check
// and must come from the progress callback or the write itself.
const ReadBackCheck accept_all = [](std::span<const std::uint8_t>) { return true; };

// One call of the progress callback. The fraction belongs to its step, not to the whole write, so
// it may fall back when the step changes.
struct Ask {
    WriteStep step;
    double fraction;
};

// Large enough to be written in several pieces and read back in many.
Bytes large_contents() {
    Bytes bytes(std::size_t{20} << 20);
    // The low byte of i * 7 alone repeats every 256 bytes, so i >> 12 shifts the pattern by one in
    // each 4096-byte block: byte 0 is 0, while byte 4096 is 28672 + 1, which truncates to 1.
    // Pieces written in the wrong order or left out therefore show up in a comparison, unless they
    // are shifted by a whole multiple of 1 MiB, where the pattern starts again.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
    return bytes;
}

TEST(WriteProgress, ReportsWritingThenCheckingEachFromStartToEnd) {
    TempDir dir;
    const Bytes bytes = large_contents();
    std::vector<Ask> asks;
    const WriteProgress record = [&](WriteStep step, double fraction) {
        asks.push_back({step, fraction});
        return true;
    };
    ASSERT_EQ(replace_file_atomically(dir.path() / "neu.png", bytes, accept_all, record), std::nullopt);
    EXPECT_EQ(read_file(dir.path() / "neu.png"), bytes);

    ASSERT_GE(asks.size(), 4U);
    EXPECT_EQ(asks.front().step, WriteStep::Writing);
    // The end points are compared exactly, so the first ask must carry a true 0.0 and the last a
    // true 1.0, not a rounded neighbour.
    EXPECT_EQ(asks.front().fraction, 0.0);
    EXPECT_EQ(asks.back().step, WriteStep::Checking);
    EXPECT_EQ(asks.back().fraction, 1.0);
    for (std::size_t i = 1; i < asks.size(); ++i) {
        const Ask& before = asks[i - 1];
        const Ask& now = asks[i];
        // Together with the first and last step checked above, this allows a single change from
        // Writing to Checking. Fractions are compared only within a step; equal neighbours are
        // accepted.
        EXPECT_FALSE(before.step == WriteStep::Checking && now.step == WriteStep::Writing) << "ask " << i;
        if (before.step == now.step) {
            EXPECT_GE(now.fraction, before.fraction) << "ask " << i;
        }
        EXPECT_GE(now.fraction, 0.0);
        EXPECT_LE(now.fraction, 1.0);
    }
}

// Every ask of a full write, stopped in turn: before anything exists, between written
// pieces, between pieces read back, and right before the rename.
TEST(WriteProgress, AStopAtAnyAskLeavesTheTargetAsItWasAndNoTemporary) {
    TempDir dir;
    const Bytes old_bytes = bytes_of("the picture as it was");
    const auto target = dir.write("bild.png", old_bytes);
    const Bytes bytes = large_contents();

    std::size_t ask_count = 0;
    {
        // The dry run gets its own directory, so the target under test still holds its old bytes
        // when the first stop is tried.
        TempDir counting;
        // The comma operator counts the ask and then yields true, so this run goes through to the
        // end and gives the number of stops to try.
        const WriteProgress count = [&](WriteStep, double) { return ++ask_count, true; };
        ASSERT_EQ(replace_file_atomically(counting.path() / "bild.png", bytes, accept_all, count), std::nullopt);
    }
    for (std::size_t stop_at = 0; stop_at < ask_count; ++stop_at) {
        std::size_t asked = 0;
        // Answers true to the first stop_at asks and false to the next. With stop_at 2, asks 0 and
        // 1 pass, the third is refused and asked ends at 3; one more ask after the refusal would
        // make it 4 and fail the count below.
        const WriteProgress stop = [&](WriteStep, double) { return asked++ < stop_at; };
        const auto failure = replace_file_atomically(target, bytes, accept_all, stop);
        // This has to be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(failure.has_value()) << "stopped at ask " << stop_at;
        EXPECT_EQ(failure->error, WriteError::Cancelled) << "stopped at ask " << stop_at;
        EXPECT_EQ(asked, stop_at + 1) << "no ask after the stop";
        EXPECT_EQ(read_file(target), old_bytes) << "stopped at ask " << stop_at;
        // Comparing the whole directory listing finds a leftover temporary under whatever name it
        // was given.
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"bild.png"}) << "stopped at ask " << stop_at;
    }
}

// A stop while the file is written or read back is heard there, not only once all of it
// has been: the asks come as the work goes on.
TEST(WriteProgress, AStopWhileWritingOrReadingBackIsHeardPartWay) {
    const Bytes bytes = large_contents();
    for (const WriteStep stop_in : {WriteStep::Writing, WriteStep::Checking}) {
        TempDir dir;
        const Bytes old_bytes = bytes_of("the picture as it was");
        const auto target = dir.write("bild.png", old_bytes);
        // Lies outside the range of fractions, so the check for a value above 0 also shows that
        // the callback did refuse.
        double stopped_at = -1;
        const WriteProgress stop = [&](WriteStep step, double fraction) {
            // Both bounds are strict: asks at exactly 0 or 1 pass, so a write that reported only
            // the start and end of a step would never be stopped and would fail the ASSERT below.
            if (step != stop_in || fraction <= 0 || fraction >= 1) return true;
            stopped_at = fraction;
            return false;
        };
        const auto failure = replace_file_atomically(target, bytes, accept_all, stop);
        ASSERT_TRUE(failure.has_value()) << "no ask part-way through step " << static_cast<int>(stop_in);
        EXPECT_EQ(failure->error, WriteError::Cancelled);
        EXPECT_GT(stopped_at, 0.0);
        EXPECT_EQ(read_file(target), old_bytes);
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"bild.png"});
    }
}

Bytes jpeg_at_72dpi() { return JpegBuilder().jfif(1, 72, 72).sof(600, 400).decodable_scan().eoi().build(); }

TEST(ConversionProgress, ReportsConvertingWritingCheckingInThatOrder) {
    TempDir dir;
    const Bytes source = jpeg_at_72dpi();
    std::vector<ConversionStep> steps;
    const ConversionProgress record = [&](ConversionStep step, double) {
        // Runs of the same step collapse into one entry, but a return to an earlier step adds
        // another. Converting, Converting, Writing, Checking gives three entries; Writing,
        // Checking, Writing would also give three and fail the comparison.
        if (steps.empty() || steps.back() != step) steps.push_back(step);
        return true;
    };
    // The decoder argument is left empty because a JPEG source going to a JPEG target is converted
    // without one.
    ASSERT_EQ(convert_to_300dpi(source, dir.path() / "neu.jpg", {}, record), std::nullopt);
    EXPECT_EQ(steps, (std::vector{ConversionStep::Converting, ConversionStep::Writing, ConversionStep::Checking}));
}

// Encoded into another format, the file is written while it is made: the steps are
// converting (and writing), then checking.
#ifdef KORVANE_CORE_CODECS
TEST(ConversionProgress, AStopInAnyStepOfAConversionToAnotherFormatLeavesTheTargetAsItWas) {
    const Bytes source = bmp_file(600, 400, 2835, 2835);
    const Bytes old_bytes = bytes_of("the old file");
    // Writing is not tried here: a callback waiting for a step that is not reported separately
    // would never refuse, and the conversion would succeed.
    for (const ConversionStep stop_in : {ConversionStep::Converting, ConversionStep::Checking}) {
        TempDir dir;
        const auto target = dir.write("alt.png", old_bytes);
        // Refuses the first ask of the chosen step, after letting those of the earlier steps pass.
        const ConversionProgress stop = [&](ConversionStep step, double) { return step != stop_in; };
        const auto failure = convert_to_300dpi(source, target, grey_decoder, stop);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->error, ConversionError::Cancelled);
        EXPECT_EQ(read_file(target), old_bytes);
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"alt.png"});
    }
}
#endif

TEST(ConversionProgress, AStopInAnyStepLeavesTheTargetAsItWas) {
    const Bytes source = jpeg_at_72dpi();
    const Bytes old_bytes = bytes_of("the old file");
    for (const ConversionStep stop_in :
         {ConversionStep::Converting, ConversionStep::Writing, ConversionStep::Checking}) {
        TempDir dir;
        const auto target = dir.write("alt.jpg", old_bytes);
        bool decoder_ran = false;
        // Records that it was called and then fails, so a conversion that did reach for the
        // decoder is caught by the flag as well as by an error other than Cancelled.
        const PictureDecoder never = [&](std::span<const std::uint8_t>, const ImageInfo&, Format)
            -> std::variant<DecodedPicture, ConversionFailure> {
            decoder_ran = true;
            return ConversionFailure{ConversionError::DecodeFailed, {}};
        };
        const ConversionProgress stop = [&](ConversionStep step, double) { return step != stop_in; };
        const auto failure = convert_to_300dpi(source, target, never, stop);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->error, ConversionError::Cancelled);
        EXPECT_FALSE(decoder_ran) << "JPEG to JPEG needs no decoder";
        EXPECT_EQ(read_file(target), old_bytes);
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"alt.jpg"});
        // Checked for each of the three steps, so the message must not depend on where the stop
        // came; the two checks above hold it to its claim that nothing was written.
        EXPECT_EQ(conversion_failure_text(*failure), "Die Umwandlung wurde abgebrochen; es wurde nichts geschrieben.");
    }
}

}  // namespace
}  // namespace korvane::test
