// Converting a file on disk as its analysis found it: only while it is still that file
// (its identity taken again before the first read and compared after the last), onto
// another target or onto itself.

#include <gtest/gtest.h>

#include <variant>

#include "core/conversion/conversion.hpp"
#include "core/conversion/read_back_check.hpp"
#include "core/formats/image_header.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/support/file_changes.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_access.hpp"

namespace korvane::test {
namespace {

// Checks that a conversion begun from an AnalysedFile runs only while the path still holds the
// file that was analysed. The tests write this 600 x 400 JPEG at 72 DPI into a fresh folder, take
// its path, identity and header through analysed(), and pass the result to convert_to_300dpi. One
// test leaves the file alone and expects success; the other applies a FileChange between analysis
// and conversion and expects a refusal. The analysis has to come before the change, or there would
// be no difference to detect.
const Bytes picture = JpegBuilder().jfif(1, 72, 72).sof(600, 400).decodable_scan().eoi().build();

// The file at `path` as an analysis finds it when it opens it.
AnalysedFile analysed(const std::filesystem::path& path) {
    // A file that does not open or a header that cannot be read makes std::get throw, so a broken
    // fixture fails the test here.
    auto opened = FileSource::open(path);
    const auto& file = std::get<FileSource>(opened);
    const Bytes bytes = read_file(path);
    return {path, file.identity(), std::get<ImageInfo>(read_image_header(bytes))};
}

TEST(AnalysedFileConversion, WritesTheFileAsAnalysedOntoAnotherTargetOrOntoItself) {
    TempDir dir;
    const auto source = dir.write("bild.jpg", picture);
    const auto file = analysed(source);
    EXPECT_TRUE(still_as_analysed(file));

    const auto other = convert_to_300dpi(file, dir.path() / "neu.jpg");
    ASSERT_TRUE(std::holds_alternative<Analysis>(other)) << conversion_failure_text(std::get<ConversionFailure>(other));
    EXPECT_EQ(std::get<Analysis>(other).info.width, 600U);
    EXPECT_TRUE(declares_300dpi(read_file(dir.path() / "neu.jpg"), 600, 400));
    EXPECT_EQ(read_file(source), picture);

    // The same analysis serves twice because the first conversion left the source alone. This one
    // has to come second: it replaces the source, and the analysis no longer matches afterwards.
    const auto itself = convert_to_300dpi(file, source);
    ASSERT_TRUE(std::holds_alternative<Analysis>(itself)) << conversion_failure_text(std::get<ConversionFailure>(itself));
    EXPECT_TRUE(declares_300dpi(read_file(source), 600, 400));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"bild.jpg", "neu.jpg"}));
    EXPECT_FALSE(still_as_analysed(file)) << "the file written over it is another";
}

class ChangedSinceAnalysis : public ::testing::TestWithParam<FileChange> {};

TEST_P(ChangedSinceAnalysis, IsRefusedAndTheTargetIsAsItWas) {
    TempDir dir;
    const auto source = dir.write("bild.jpg", picture);
    const Bytes old = bytes_of("the target as it was");
    const auto target = dir.write("neu.jpg", old);
    const auto file = analysed(source);
    change_file(source, GetParam());

    EXPECT_FALSE(still_as_analysed(file));
    for (const auto& to : {target, source}) {
        const auto result = convert_to_300dpi(file, to);
        ASSERT_TRUE(std::holds_alternative<ConversionFailure>(result)) << to;
        const auto& failure = std::get<ConversionFailure>(result);
        EXPECT_EQ(failure.error, ConversionError::ChangedSinceAnalysis);
        EXPECT_EQ(conversion_failure_text(failure), "Die Datei wurde seit der Prüfung verändert; bitte erneut auswählen.");
    }
    EXPECT_EQ(read_file(target), old);
    if (GetParam() != FileChange::Removed) {
        EXPECT_NE(read_file(source), picture) << "changed, and left as changed";
    }
    // Removed leaves only neu.jpg, the other changes leave bild.jpg and neu.jpg; one name more
    // would be a leftover of a refused conversion.
    EXPECT_EQ(names_in(dir.path()).size(), GetParam() == FileChange::Removed ? 1U : 2U);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedSinceAnalysis, ::testing::ValuesIn(every_file_change),
                         [](const auto& info) { return std::string(change_name(info.param)); });

}  // namespace
}  // namespace korvane::test
