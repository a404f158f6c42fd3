// Every fuzz seed and every input a fuzzer once broke something with, through the same
// promise checks the fuzz targets trap on, as an ordinary test in every build.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/retag/bmp_retag.hpp"
#include "core/retag/jpeg_retag.hpp"
#include "core/retag/png_retag.hpp"
#include "core/retag/tiff_retag.hpp"
#include "core/retag/webp_retag.hpp"
#include "fuzz/promises.hpp"
#include "fuzz/seed_corpus.hpp"
#include "tests/hostile/file_bytes.hpp"

namespace korvane::test {
namespace {

// One input to replay: `name` becomes part of the GoogleTest test name, `bytes` goes unchanged to
// every check.
struct ReplayInput {
    std::string name;
    Bytes bytes;
};

void PrintTo(const ReplayInput& input, std::ostream* os) { *os << input.name; }

// GoogleTest accepts only letters, digits and underscores in a parameter's name, so "a-b.jpg"
// becomes "a_b_jpg". Names that differ only in punctuation end up equal, and GoogleTest refuses
// duplicates.
std::string test_name(std::string name) {
    // isalnum is undefined for negative values, which a plain char of a UTF-8 name can hold; hence
    // the cast.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// The seeds come first, then the files in the crash folder, which is read at run time. The
// prefixes keep a seed and a crash file of the same name apart.
std::vector<ReplayInput> replay_inputs() {
    std::vector<ReplayInput> inputs;
    for (auto& seed : fuzz::seed_corpus()) inputs.push_back({"seed_" + test_name(seed.name), std::move(seed.bytes)});
    // Notes in .md files are not inputs. A missing folder makes directory_iterator throw.
    for (const auto& entry : std::filesystem::directory_iterator(KORVANE_FUZZ_CRASHES))
        if (entry.is_regular_file() && entry.path().extension() != ".md")
            inputs.push_back({"crash_" + test_name(entry.path().filename().string()), read_bytes(entry.path())});
    return inputs;
}

class FuzzReplay : public ::testing::TestWithParam<ReplayInput> {};

TEST_P(FuzzReplay, HeaderReaderKeepsItsPromises) {
    EXPECT_EQ(fuzz::check_header_reader(GetParam().bytes), std::nullopt);
}

// Each input goes through every retag whatever its format, so a PNG also reaches the JPEG code.
// EXPECT lets the remaining retags run after one fails, and the label tells which it was.
TEST_P(FuzzReplay, RetagsKeepTheirPromises) {
    EXPECT_EQ(fuzz::check_retag(GetParam().bytes, retag_to_300dpi), std::nullopt) << "retag_to_300dpi";
    EXPECT_EQ(fuzz::check_retag(GetParam().bytes, retag_jpeg_to_300dpi), std::nullopt) << "retag_jpeg_to_300dpi";
    EXPECT_EQ(fuzz::check_retag(GetParam().bytes, retag_png_to_300dpi), std::nullopt) << "retag_png_to_300dpi";
    EXPECT_EQ(fuzz::check_retag(GetParam().bytes, retag_tiff_to_300dpi), std::nullopt) << "retag_tiff_to_300dpi";
    EXPECT_EQ(fuzz::check_retag(GetParam().bytes, retag_webp_to_300dpi), std::nullopt) << "retag_webp_to_300dpi";
    EXPECT_EQ(fuzz::check_retag(GetParam().bytes, retag_bmp_to_300dpi), std::nullopt) << "retag_bmp_to_300dpi";
    EXPECT_EQ(fuzz::check_file_retag(GetParam().bytes), std::nullopt) << "retag_file_to_300dpi_in_pieces";
}

TEST_P(FuzzReplay, ProfileReaderKeepsItsPromises) {
    EXPECT_EQ(fuzz::check_profiles(GetParam().bytes), std::nullopt);
}

TEST_P(FuzzReplay, TiffEncoderKeepsItsPromises) {
    EXPECT_EQ(fuzz::check_tiff_encoding(GetParam().bytes), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Corpus, FuzzReplay, ::testing::ValuesIn(replay_inputs()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korvane::test
