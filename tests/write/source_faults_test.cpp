// A lossless conversion from a file on disk against failing system calls and a source
// that another program changes meanwhile (POSIX), and a conversion into another format
// against the latter: the target as it was, no temporary, and the sentence the user
// reads; where the system cannot copy between the files itself, the same file written
// through a buffer.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <algorithm>

#include "core/conversion/conversion.hpp"
#include "core/texts/catalogue.hpp"
#include "core/io/file_reader.hpp"
#include "core/retag/retag.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/picture_files.hpp"
#include "tests/write/file_access.hpp"
#include "tests/write/system_call_faults.hpp"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

// A JPEG at 72 DPI whose 140 KB of scan data (that decode) the conversion copies from
// the file.
Bytes jpeg_source() { return JpegBuilder().jfif(1, 72, 72).sof(4000, 3000).decodable_scan().eoi().build(); }

// A PNG whose 44 IDATs (of image data that decode) the conversion leaves out of what it
// holds.
Bytes png_source() { return PngBuilder().ihdr(400, 300).phys(2835, 2835, 1).image_data(8192).iend().build(); }

// A TIFF at 72 DPI and a BMP whose 3 MiB of strips or rows the retag, reading their
// headers where they lie, copies from the file.
Bytes tiff_of_one_strip() {
    constexpr std::uint32_t strip = 3 << 20;
    const auto build = [](std::uint32_t data_at) {
        return TiffBuilder().size(400, 300).resolution({72, 1}, {72, 1}, 2).longs(273, {data_at}).longs(279, {strip})
            .build();
    };
    Bytes file = build(static_cast<std::uint32_t>(build(0).size()));
    for (std::uint32_t i = 0; i < strip; ++i) file.push_back(static_cast<std::uint8_t>(i * 13 + i / 4099));
    return file;
}
Bytes bmp_source() { return whole_bmp_file(1024, 1024, 2835, 2835); }

std::optional<ConversionFailure> convert_file(const fs::path& source, const fs::path& target) {
    auto opened = FileSource::open(source);
    if (std::holds_alternative<ReadFailure>(opened)) return ConversionFailure{ConversionError::SourceUnreadable, {}};
    auto converted = convert_to_300dpi(std::get<FileSource>(opened), target);
    if (auto* failure = std::get_if<ConversionFailure>(&converted)) return std::move(*failure);
    return std::nullopt;
}

const char* const changed = "Die Datei wurde während des Lesens von einem anderen Programm verändert.";
const char* const full = "Die Datei konnte nicht geschrieben werden: Kein Platz mehr auf dem Datenträger.";

struct FaultRow {
    const char* name;
    Fault fault;
    const char* text;  // nullptr: written all the same
};

const FaultRow rows[] = {
    {"CopyFails", {Call::CopyRange, ENOSPC, 3}, full},
    {"WriteFails", {Call::Write, ENOSPC, 0}, full},
    {"CopyFindsTheSourceCutShort", {Call::CopyRangeCutShort, 0, 2}, changed},
    {"NoCopyBetweenTheseFiles", {Call::CopyRangeNotHere, 0, 0}, nullptr},
    {"NoCopyFromTheFourthOn", {Call::CopyRangeNotHere, 0, 3}, nullptr},
    {"SourceReadFails", {Call::Read, EIO, 5}, "Die Quelldatei konnte nicht gelesen werden: Ein-/Ausgabefehler."},
    {"FileFsyncFails", {Call::FileFsync, EIO, 0}, "Die Datei konnte nicht geschrieben werden: Ein-/Ausgabefehler."},
    {"ReadBackDiffers", {Call::ReadBackAltered, 0, 0}, "Die geschriebene Datei war beim Zurücklesen nicht dieselbe und wurde verworfen."},
    {"ReadBackShort", {Call::ReadBackShort, 0, 0}, "Die geschriebene Datei war beim Zurücklesen nicht dieselbe und wurde verworfen."},
    {"RenameFails", {Call::Rename, EROFS, 0},
     "Die vorhandene Datei konnte nicht ersetzt werden: Das Dateisystem ist schreibgeschützt."},
    {"SourceCannotBeLookedAt", {Call::Fstat, EIO, 1}, "Die Quelldatei konnte nicht gelesen werden: Ein-/Ausgabefehler."},
};

struct SourceRow {
    const char* name;
    Bytes bytes;
    const char* extension;
    const char* target_extension;
};

std::vector<SourceRow> source_rows() {
    return {{"Jpeg", jpeg_source(), ".jpg", ".jpg"},
            {"Png", png_source(), ".png", ".png"},
            {"Tiff", tiff_of_one_strip(), ".tif", ".tif"},
            {"Bmp", bmp_source(), ".bmp", ".bmp"}};
}

#ifdef KORVANE_CORE_CODECS
// A TIFF in strips of a few rows each, which its decoder reads one by one.
Bytes tiff_source() {
    TiffRecipe recipe;
    recipe.width = 600, recipe.height = 400, recipe.rows_per_strip = 8;
    recipe.samples = sample_values(600 * 400 * 3, 8);
    return libtiff_file(recipe);
}
#endif

// Decoded from the file while the new one is written, and read in pieces of their own.
std::vector<SourceRow> reencoded_rows() {
#ifdef KORVANE_CORE_CODECS
    return {{"PngIntoJpeg", PngBuilder().ihdr(1000, 600).image_data(8192).iend().build(), ".png", ".jpg"},
            {"JpegIntoPng", jpeg_source(), ".jpg", ".png"},
            {"TiffIntoPng", tiff_source(), ".tif", ".png"}};
#else
    return {};
#endif
}

using FaultCase = std::tuple<FaultRow, SourceRow>;
class SourceFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SourceFault, LeavesTheTargetAsItWasOrWritesTheRetag) {
    const auto& [row, source] = GetParam();
    TempDir dir;
    const auto from = dir.write(std::string("quelle") + source.extension, source.bytes);
    const Bytes old = bytes_of("the old picture, which must survive");
    const auto target = dir.write(std::string("alt") + source.extension, old);
    std::optional<ConversionFailure> failure;
    {
        const SystemCallFaults faults(row.fault);
        failure = convert_file(from, target);
    }
    if (row.text == nullptr) {
        ASSERT_EQ(failure, std::nullopt) << conversion_failure_text(*failure);
        EXPECT_TRUE(read_file(target) == std::get<Bytes>(retag_to_300dpi(source.bytes)));
    } else {
        ASSERT_TRUE(failure.has_value()) << "the fault went unnoticed";
        EXPECT_EQ(conversion_failure_text(*failure), row.text);
        EXPECT_EQ(read_file(target), old);
    }
    EXPECT_EQ(names_in(dir.path()).size(), 2U) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(Table, SourceFault, ::testing::Combine(::testing::ValuesIn(rows), ::testing::ValuesIn(source_rows())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// Another program writes the source again (every byte changed, at the same size, its
// time set back where the row says so) or cuts it short, at one moment after another
// of the conversion's reading (a decoder's too): it is refused each time, and nothing is
// written.
TEST(SourceChanged, AtAnyMomentOfTheConversionItIsRefused) {
    auto rows = source_rows();
    for (SourceRow& row : reencoded_rows()) rows.push_back(std::move(row));
    for (const SourceRow& source : rows) {
        TempDir dir;
        const auto from = dir.write(std::string("quelle") + source.extension, source.bytes);
        const auto target = dir.path() / (std::string("neu") + source.target_extension);
        std::size_t reads = 0;
        {
            const SystemCallFaults faults({});
            ASSERT_EQ(convert_file(from, target), std::nullopt);
            const auto& calls = faults.calls();
            reads = static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "Read"));
        }
        fs::remove(target);
        ASSERT_GT(reads, 8U);
        for (const Call change : {Call::ReadRewriting, Call::ReadRewritingKeepingTime, Call::ReadTruncating}) {
            for (std::size_t at = 0; at < reads; at += reads / 7) {
                SCOPED_TRACE(std::string(source.name) + ", change " + std::to_string(static_cast<int>(change)) +
                             " at read " + std::to_string(at) + " of " + std::to_string(reads));
                dir.write(std::string("quelle") + source.extension, source.bytes);
                std::optional<ConversionFailure> failure;
                {
                    const SystemCallFaults faults({change, 0, static_cast<int>(at)});
                    failure = convert_file(from, target);
                }
                ASSERT_TRUE(failure.has_value());
                EXPECT_EQ(conversion_failure_text(*failure), changed);
                EXPECT_FALSE(fs::exists(target));
                EXPECT_EQ(names_in(dir.path()).size(), 1U) << "a temporary file was left";
            }
        }
    }
}

}  // namespace
}  // namespace korvane::test

#endif
