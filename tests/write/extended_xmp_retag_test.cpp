// The lossless JPEG retag over extended XMP: a packet continued in extension segments is
// rewritten with its parts, GUID (the MD5 of the whole extended packet), full length,
// offsets and the main packet's reference following; parts that do not join are left
// alone unless they name a resolution, and then the file is refused, never passed on
// with a 72 in it. Read back with a reader of this test's own.

#include <gtest/gtest.h>

#include <string>

#include "core/conversion/conversion.hpp"
#include "core/conversion/profiles.hpp"
#include "core/io/md5.hpp"
#include "core/retag/retag.hpp"
#include "core/retag/xmp_retag.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/write/extended_xmp_files.hpp"
#include "tests/write/file_access.hpp"

namespace korvane::test {
namespace {

// Any 32 characters do as a GUID to a reader that joins the parts (ExifTool checks only
// that they are letters and digits); these are no digest of anything.
constexpr std::string_view guid_a = "0123456789ABCDEF0123456789ABCDEF";
constexpr std::string_view guid_b = "FEDCBA9876543210FEDCBA9876543210";

// `packet` cut at `cuts` into parts of `guid`, in the order of `order` (indexes into the parts).
std::vector<Bytes> parts_of(std::string_view guid, const std::string& packet, std::vector<std::size_t> cuts,
                            std::vector<std::size_t> order = {}) {
    std::vector<Bytes> parts;
    cuts.insert(cuts.begin(), 0);
    cuts.push_back(packet.size());
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        parts.push_back(extension_part(guid, static_cast<std::uint32_t>(packet.size()), static_cast<std::uint32_t>(cuts[i]),
                                       std::string_view(packet).substr(cuts[i], cuts[i + 1] - cuts[i])));
    }
    if (order.empty()) return parts;
    std::vector<Bytes> ordered;
    for (const std::size_t i : order) ordered.push_back(parts[i]);
    return ordered;
}

std::vector<Bytes> followed_by(std::vector<Bytes> a, const std::vector<Bytes>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string md5_of(const std::string& text) {
    return md5_hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

enum class Outcome { Rewritten, Kept, Refused };

struct ExtendedRow {
    std::string name;
    Bytes source;
    Outcome outcome;
    std::size_t segments_after = 0;  // Rewritten: the extension segments the new file has
};

void PrintTo(const ExtendedRow& row, std::ostream* os) { *os << row.name; }

std::vector<ExtendedRow> extended_rows() {
    const std::string packet = extended_packet(72, 200);
    const std::string large = extended_packet(72, 70000);
    const std::string brim = extended_packet(72, 65458 - extended_packet(72, 0).size());  // one full segment
    const std::string clean = extended_packet(300, 200);
    const std::string no_resolution = extended_packet(0, 200);
    const std::string main = main_packet_naming(guid_a);
    auto missing_middle = parts_of(guid_a, packet, {100, 200});
    missing_middle.erase(missing_middle.begin() + 1);
    auto overlapping = parts_of(guid_a, packet, {150});
    overlapping.push_back(extension_part(guid_a, static_cast<std::uint32_t>(packet.size()), 100, packet.substr(100, 60)));
    auto other_length = parts_of(guid_a, packet, {150});
    other_length[1] = extension_part(guid_a, static_cast<std::uint32_t>(packet.size() + 1), 150, packet.substr(150));
    auto missing_without = parts_of(guid_a, no_resolution, {100, 200});
    missing_without.erase(missing_without.begin() + 1);
    Bytes short_part = bytes_of(extension_signature);
    append(short_part, "tiff:XResolution='72/1'");
    return {
        {"OnePart", jpeg_with_extended_xmp(main, parts_of(guid_a, packet, {})), Outcome::Rewritten, 1},
        {"ThreeParts", jpeg_with_extended_xmp(main, parts_of(guid_a, packet, {100, 200})), Outcome::Rewritten, 1},
        {"PartsOutOfOrder", jpeg_with_extended_xmp(main, parts_of(guid_a, packet, {100, 200}, {2, 0, 1})),
         Outcome::Rewritten, 1},
        {"LargerThanASegment", jpeg_with_extended_xmp(main, parts_of(guid_a, large, {65458})), Outcome::Rewritten, 2},
        {"GrowsPastItsSegment", jpeg_with_extended_xmp(main, parts_of(guid_a, brim, {})), Outcome::Rewritten, 2},
        {"NotNamedByTheMainPacket", jpeg_with_extended_xmp(main, parts_of(guid_b, packet, {150})), Outcome::Rewritten, 1},
        {"AlreadySaying300", jpeg_with_extended_xmp(main, parts_of(guid_a, clean, {150})), Outcome::Kept},
        {"WithoutResolution", jpeg_with_extended_xmp(main, parts_of(guid_a, no_resolution, {150})), Outcome::Kept},
        {"PartMissingWithoutResolution", jpeg_with_extended_xmp(main, missing_without), Outcome::Kept},
        {"PartMissing", jpeg_with_extended_xmp(main, missing_middle), Outcome::Refused},
        {"PartsOverlap", jpeg_with_extended_xmp(main, overlapping), Outcome::Refused},
        {"PartsOfOtherFullLengths", jpeg_with_extended_xmp(main, other_length), Outcome::Refused},
        {"PartTooShortForItsHeader",
         jpeg_with_extended_xmp(main, followed_by(parts_of(guid_a, packet, {}), {short_part})),
         Outcome::Refused},
    };
}

class ExtendedXmpRetag : public testing::TestWithParam<ExtendedRow> {};

TEST_P(ExtendedXmpRetag, RewritesEveryPartOrRefuses) {
    const ExtendedRow& row = GetParam();
    const ExtendedXmpRead before = read_extended_xmp(row.source);
    const auto retagged = retag_to_300dpi(row.source);
    if (row.outcome == Outcome::Refused) {
        ASSERT_TRUE(std::holds_alternative<StructureError>(retagged));
        EXPECT_EQ(std::get<StructureError>(retagged), StructureError::ExtendedXmpNotWhole);
        return;
    }
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(retagged));
    const ExtendedXmpRead after = read_extended_xmp(std::get<std::vector<std::uint8_t>>(retagged));
    if (row.outcome == Outcome::Kept) {
        EXPECT_EQ(after.main, before.main);
        EXPECT_EQ(after.extended, before.extended);
        EXPECT_EQ(after.extension_segments, before.extension_segments);
        return;
    }
    ASSERT_EQ(before.extended.size(), 1U);
    ASSERT_EQ(after.extended.size(), 1U);
    const auto& [old_guid, old_packet] = *before.extended.begin();
    const auto& [guid, packet] = *after.extended.begin();
    ASSERT_TRUE(packet.has_value()) << "the new parts must join";
    EXPECT_EQ(*packet, retag_xmp(*old_packet));
    EXPECT_NE(packet->find("tiff:XResolution='300/1'"), std::string::npos);
    EXPECT_EQ(packet->find("72/1"), std::string::npos);
    EXPECT_EQ(guid, md5_of(*packet)) << "the GUID is the MD5 of the whole extended packet";
    EXPECT_EQ(after.extension_segments, row.segments_after);
    // The main packet names the new GUID where it named the old one, and nothing else moves.
    std::string expected_main = before.main;
    if (const auto at = expected_main.find(old_guid); at != std::string::npos) expected_main.replace(at, 32, guid);
    EXPECT_EQ(after.main, expected_main);
}

INSTANTIATE_TEST_SUITE_P(, ExtendedXmpRetag, testing::ValuesIn(extended_rows()),
                         [](const testing::TestParamInfo<ExtendedRow>& info) { return info.param.name; });

// Two extended packets, each rewritten with its own GUID; the main packet names the one
// it named.
TEST(ExtendedXmpRetagOfTwoPackets, RenamesEachByItsOwnDigest) {
    const std::string first = extended_packet(72, 100), second = extended_packet(96, 300);
    const auto parts = followed_by(parts_of(guid_a, first, {50}), parts_of(guid_b, second, {}));
    const auto retagged = retag_to_300dpi(jpeg_with_extended_xmp(main_packet_naming(guid_b), parts));
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(retagged));
    const ExtendedXmpRead after = read_extended_xmp(std::get<std::vector<std::uint8_t>>(retagged));
    const std::string new_second = md5_of(retag_xmp(second));
    ASSERT_EQ(after.extended.size(), 2U);
    EXPECT_EQ(after.extended.at(md5_of(retag_xmp(first))), retag_xmp(first));
    EXPECT_EQ(after.extended.at(new_second), retag_xmp(second));
    EXPECT_EQ(after.main, main_packet_naming(new_second));
}

// The conversion says why, in German, and leaves the target as it was.
TEST(ExtendedXmpRetagRefusal, LeavesTheTargetAsItWas) {
    const std::string packet = extended_packet(72, 200);
    auto parts = parts_of(guid_a, packet, {100});
    parts.erase(parts.begin());  // the part left holds the resolution
    TempDir dir;
    const auto target = dir.write("ziel.jpg", bytes_of("bleibt"));
    const auto failure = convert_to_300dpi(jpeg_with_extended_xmp(main_packet_naming(guid_a), parts), target);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error, ConversionError::ExtendedXmpNotWhole);
    EXPECT_NE(conversion_failure_text(*failure).find("erweiterten XMP-Daten"), std::string::npos);
    EXPECT_EQ(read_file(target), bytes_of("bleibt"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

// The profile writer carries a JPEG's extended XMP into a JPEG it encodes the same way.
TEST(ExtendedXmpInProfileSegments, SayItsResolutionAs300UnderTheNewGuid) {
    const std::string packet = extended_packet(72, 200);
    Profiles profiles;
    profiles.xmp = bytes_of(main_packet_naming(guid_a));
    for (const Bytes& part : parts_of(guid_a, packet, {120})) {
        profiles.xmp_extension.emplace_back(part.begin() + static_cast<std::ptrdiff_t>(extension_signature.size()), part.end());
    }
    const auto segments = jpeg_profile_segments(profiles);
    ASSERT_TRUE(std::holds_alternative<std::vector<JpegProfileSegment>>(segments));
    JpegBuilder b;
    for (const JpegProfileSegment& s : std::get<std::vector<JpegProfileSegment>>(segments)) b.segment(s.marker, s.payload);
    const ExtendedXmpRead read = read_extended_xmp(b.sof(16, 8).sos().eoi().build());
    const std::string new_guid = md5_of(retag_xmp(packet));
    ASSERT_EQ(read.extended.size(), 1U);
    EXPECT_EQ(read.extended.at(new_guid), retag_xmp(packet));
    EXPECT_EQ(read.main, main_packet_naming(new_guid));

    profiles.xmp_extension.erase(profiles.xmp_extension.begin());  // the part left names the resolution
    const auto refused = jpeg_profile_segments(profiles);
    ASSERT_TRUE(std::holds_alternative<ConversionError>(refused));
    EXPECT_EQ(std::get<ConversionError>(refused), ConversionError::ExtendedXmpNotWhole);
}

TEST(Md5, GivesTheDigestsOfRfc1321AndAtEveryBlockBoundary) {
    const std::vector<std::pair<std::string, std::string>> known = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
        {std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
        {std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
        {std::string(63, 'a'), "B06521F39153D618550606BE297466D5"},
        {std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
        {std::string(65, 'a'), "C743A45E0D2E6A95CB859ADAE0248435"},
        {std::string(1000, 'a'), "CABE45DCC9AE5B66BA86600CCA6B8BA8"},
    };
    for (const auto& [text, digest] : known) EXPECT_EQ(md5_of(text), digest) << text.size() << " bytes";
}

}  // namespace
}  // namespace korvane::test
