// The window's analysis of a chosen file, read in pieces: a large picture costs its
// headers, a file the pieces do not settle is read whole in pieces the progress window
// hears of (so "Abbrechen" is heard before the whole file is in), and a file that
// changes while it is read is refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "check/file_analysis.hpp"
#include "core/measure/source_analysis.hpp"
#include "tests/check/window_fixture.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane::test {
namespace {

// A JPEG of `size` bytes whose entropy-coded data do not end in EOI: its end does not
// settle the analysis, so it is read whole.
Bytes jpegWithoutEnd(std::size_t size) {
    Bytes bytes = JpegBuilder().jfif(1, 72, 72).sof(600, 400).sos().build();
    for (std::size_t i = bytes.size(); i < size; ++i) bytes.push_back(static_cast<std::uint8_t>((i ^ (i >> 11)) & 0x7F));
    return bytes;
}

const SourceAnalyser engine = [](ByteSource& source) { return analyse_source(source); };

// The engine's analysis, counting the bytes it asks for.
struct CountingAnalyser {
    std::uint64_t asked = 0;

    SourceAnalyser analyser() {
        return [this](ByteSource& source) {
            struct Counted final : ByteSource {
                ByteSource& inner;
                std::uint64_t& asked;
                Counted(ByteSource& s, std::uint64_t& a) : inner(s), asked(a) {}
                std::uint64_t size() const override { return inner.size(); }
                std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::size_t length) override {
                    asked += length;
                    return inner.read(offset, length);
                }
            } counted(source, asked);
            return analyse_source(counted);
        };
    }
};

TEST(AnalyseFile, ALargePictureCostsItsHeadersAndItsEndNotItsSize) {
    TempDir dir;
    Bytes picture = jpegWithoutEnd(std::size_t{10} << 20);
    const Bytes eoi{0xFF, 0xD9};
    picture.insert(picture.end(), eoi.begin(), eoi.end());
    const QString path = qpath(dir.write("gross.jpg", picture));
    CountingAnalyser counting;
    const auto analysed = analyse_file(path, counting.analyser());
    ASSERT_TRUE(std::holds_alternative<FileAnalysis>(analysed));
    const auto& found = std::get<FileAnalysis>(analysed);
    ASSERT_TRUE(std::holds_alternative<Analysis>(found.result));
    EXPECT_EQ(std::get<Analysis>(found.result).info.width, 600U);
    EXPECT_EQ(found.identity.size, picture.size());
    EXPECT_LT(counting.asked, std::uint64_t{64} << 10) << "read " << counting.asked << " bytes";
}

TEST(AnalyseFile, AFileReadWholeIsReadInPiecesTheProgressHearsOf) {
    TempDir dir;
    const QString path = qpath(dir.write("gross.jpg", jpegWithoutEnd(std::size_t{10} << 20)));
    std::vector<double> reported;
    const auto analysed = analyse_file(path, engine, [&](double fraction) {
        reported.push_back(fraction);
        return true;
    });
    ASSERT_TRUE(std::holds_alternative<FileAnalysis>(analysed));
    EXPECT_EQ(std::get<FileAnalysis>(analysed).result, (std::variant<Analysis, Failure>(Failure::EndsEarly)));
    // The whole file's read comes last: from 0 on, rising, below 1.
    const auto last_start = std::find(reported.rbegin(), reported.rend(), 0.0);
    ASSERT_NE(last_start, reported.rend());
    const auto start = last_start.base() - 1;
    ASSERT_GE(reported.end() - start, 3) << "a large file is read in several pieces";
    for (auto at = start + 1; at != reported.end(); ++at) {
        EXPECT_GT(*at, *(at - 1));
        EXPECT_LT(*at, 1.0);
    }
}

TEST(AnalyseFile, StopsWhenTheProgressSaysSo) {
    TempDir dir;
    const QString path = qpath(dir.write("gross.jpg", jpegWithoutEnd(std::size_t{10} << 20)));
    int asked = 0;
    // Its headers, its end, then the first two pieces of the whole file: the second is
    // refused.
    const auto analysed = analyse_file(path, engine, [&](double) { return ++asked < 4; });
    ASSERT_TRUE(std::holds_alternative<FileReadError>(analysed));
    const FileReadError& error = std::get<FileReadError>(analysed);
    EXPECT_TRUE(error.stopped);
    EXPECT_TRUE(error.reason.isEmpty()) << "a cancel is nothing to tell the user about";
    EXPECT_EQ(asked, 4);
}

TEST(AnalyseFile, AFileThatChangesWhileItIsReadIsRefused) {
    TempDir dir;
    const auto file = dir.write("bild.jpg", JpegBuilder().jfif(1, 72, 72).sof(600, 400).sos().eoi().build());
    const auto analysed = analyse_file(qpath(file), [&](ByteSource& source) {
        auto result = analyse_source(source);
        dir.write("bild.jpg", JpegBuilder().jfif(1, 300, 300).sof(60, 40).sos().eoi().build());
        return result;
    });
    ASSERT_TRUE(std::holds_alternative<FileReadError>(analysed));
    EXPECT_EQ(std::get<FileReadError>(analysed).reason,
              QStringLiteral("Die Datei wurde während des Lesens von einem anderen Programm verändert."));
}

}  // namespace
}  // namespace korvane::test
