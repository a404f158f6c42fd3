// A retag that adds an entry to an IFD keeps the others where they stood, so ExifTool reads
// every tag of a directory with an invalid entry (tag 1, type 0, as gThumb writes it)
// before and after.

#include <gtest/gtest.h>

#include <map>

#include "core/retag/retag.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/peer_tools.hpp"

namespace korvane::test {
namespace {

// IFD0 of gThumb: not sorted, tag 1 of type 0 among the others, the resolution as SLONG;
// without YResolution, so the retag adds one. An Exif IFD follows.
Bytes gthumb_exif(ByteOrder order) {
    Bytes slong_72, slong_2;
    put_u32(slong_72, 72, order);
    put_u32(slong_2, 2, order);
    TiffBuilder b(order);
    b.as_listed()
        .ascii(0x010F, "Korvane camera")
        .ascii(0x0110, "K-1")
        .shorts(0x0112, {1})
        .entry(tiff_tag::XResolution, tiff_type::SLong, 1, slong_72)
        .entry(1, 0, 1, Bytes{0, 0, 0, 0})
        .entry(tiff_tag::ResolutionUnit, tiff_type::SLong, 1, slong_2)
        .ascii(0x0131, "gThumb 3.11.3")
        .ascii(0x0132, "2021:05:04 10:11:12");
    // The Exif IFD stands where the builder puts a second IFD, unlinked; IFD0 points to it.
    const std::uint32_t exif_at = TiffBuilder(b).longs(tiff_tag::ExifIfd, {0}).next_ifd().ifd_offset(1);
    b.longs(tiff_tag::ExifIfd, {exif_at}).link_raw(0, 0);
    return b.next_ifd().ascii(0x9003, "2021:05:04 10:11:12").shorts(0xA001, {1}).build();
}

// What ExifTool reads from the file's Exif, group:tag -> value, without the resolution.
std::map<std::string, std::string> exif_tags(const std::filesystem::path& file) {
    std::map<std::string, std::string> tags;
    for (const ExifToolValue& v : exiftool_tags(file)) {
        if (v.group != "IFD0" && v.group != "ExifIFD") continue;
        if (v.tag == "XResolution" || v.tag == "YResolution" || v.tag == "ResolutionUnit") continue;
        tags[v.group + ":" + v.tag] = v.value;
    }
    return tags;
}

class IfdOrderPeers : public testing::TestWithParam<ByteOrder> {};

TEST_P(IfdOrderPeers, ExifToolReadsEveryTagBeforeAndAfter) {
    if (!have_tool("exiftool")) GTEST_SKIP() << "exiftool is not installed (Debian: libimage-exiftool-perl)";
    const Bytes exif = gthumb_exif(GetParam());
    // In a JPEG's APP1, and in a PNG's eXIf as the sky cultures' pictures hold it.
    const std::pair<const char*, Bytes> files[] = {
        {".jpg", JpegBuilder().exif(exif).sof(16, 16).sos().eoi().build()},
        {".png", PngBuilder().ihdr(16, 16).exif(exif).idat().iend().build()},
    };
    for (const auto& [extension, file] : files) {
        SCOPED_TRACE(extension);
        const auto retagged = retag_to_300dpi(file);
        ASSERT_TRUE(std::holds_alternative<Bytes>(retagged));
        TempDir dir;
        const auto before = dir.write(std::string("vorher") + extension, file);
        const auto after = dir.write(std::string("nachher") + extension, std::get<Bytes>(retagged));

        const auto tags = exif_tags(before);
        for (const char* tag : {"IFD0:Make", "IFD0:Model", "IFD0:Orientation", "IFD0:Software", "IFD0:ModifyDate",
                                "ExifIFD:DateTimeOriginal", "ExifIFD:ColorSpace"}) {
            EXPECT_TRUE(tags.count(tag)) << tag << " not read from the source";
        }
        EXPECT_EQ(exif_tags(after), tags);
        std::map<std::string, std::string> resolution;
        for (const ExifToolValue& v : exiftool_resolution_values(after)) resolution[v.group + ":" + v.tag] = v.value;
        EXPECT_EQ(resolution["IFD0:XResolution"], "300");
        EXPECT_EQ(resolution["IFD0:YResolution"], "300");
        EXPECT_EQ(resolution["IFD0:ResolutionUnit"], "2");
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, IfdOrderPeers, testing::Values(ByteOrder::Little, ByteOrder::Big),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                             return info.param == ByteOrder::Little ? "Intel" : "Motorola";
                         });

}  // namespace
}  // namespace korvane::test
