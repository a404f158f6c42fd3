// ExifTool reads a JPEG's extended XMP only where the main packet names its GUID, and
// then shows its resolution among the XMP's: after the lossless conversion it shows 300
// there, the main packet naming the new GUID, and no warning about the parts.

#include <gtest/gtest.h>

#include <string>

#include "core/conversion/conversion.hpp"
#include "core/io/md5.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/support/peer_tools.hpp"
#include "tests/write/extended_xmp_files.hpp"
#include "tests/write/file_access.hpp"

namespace korvane::test {
namespace {

std::vector<std::string> values_of(const std::vector<ExifToolValue>& tags, const std::string& group, const std::string& tag) {
    std::vector<std::string> values;
    for (const ExifToolValue& v : tags) {
        if (v.group == group && v.tag == tag) values.push_back(v.value);
    }
    return values;
}

TEST(ExtendedXmpPeers, ExifToolReads300FromTheRewrittenParts) {
    if (!have_tool("exiftool")) GTEST_SKIP() << "exiftool is not installed (Debian: libimage-exiftool-perl)";
    // As Photoshop writes it: the GUID the MD5 of the extended packet, parts of at most a segment.
    const std::string packet = extended_packet(72, 90000);
    const std::string guid = md5_hex(std::span(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size()));
    const auto size = static_cast<std::uint32_t>(packet.size());
    const std::vector<Bytes> parts = {extension_part(guid, size, 0, packet.substr(0, 65000)),
                                      extension_part(guid, size, 65000, packet.substr(65000))};
    TempDir dir;
    const auto source = dir.write("quelle.jpg", jpeg_with_extended_xmp(main_packet_naming(guid), parts));
    const auto before = exiftool_tags(source);
    ASSERT_EQ(values_of(before, "XMP-tiff", "XResolution"), std::vector<std::string>{"72"});
    ASSERT_EQ(values_of(before, "ExifTool", "Warning"), std::vector<std::string>{});

    const auto target = dir.path() / "ziel.jpg";
    const auto failure = convert_to_300dpi(read_file(source), target);
    ASSERT_FALSE(failure.has_value()) << conversion_failure_text(*failure);
    const auto after = exiftool_tags(target);
    EXPECT_EQ(values_of(after, "XMP-tiff", "XResolution"), std::vector<std::string>{"300"});
    EXPECT_EQ(values_of(after, "XMP-tiff", "YResolution"), std::vector<std::string>{"300"});
    EXPECT_EQ(values_of(after, "ExifTool", "Warning"), std::vector<std::string>{}) << "ExifTool read the parts as one";
    const auto named = values_of(after, "XMP-xmpNote", "HasExtendedXMP");
    ASSERT_EQ(named.size(), 1U);
    EXPECT_NE(named[0], guid);
    const std::string rewritten = extended_packet(300, 90000);
    EXPECT_EQ(named[0], md5_hex(std::span(reinterpret_cast<const std::uint8_t*>(rewritten.data()), rewritten.size())));
}

}  // namespace
}  // namespace korvane::test
