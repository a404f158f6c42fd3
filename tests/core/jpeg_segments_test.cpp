#include "check/core/formats/jpeg_segments.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/fixtures.hpp"

namespace korvane {
namespace {

using test::Bytes;
using test::JpegBuilder;

// The markers the cursor steps over, and the fault it ends with (or "SOS" at the scan).
std::string markers(const Bytes& jpeg) {
    std::string seen;
    JpegSegmentCursor cursor(jpeg);
    for (;;) {
        const auto step = cursor.next();
        if (const auto* error = std::get_if<StructureError>(&step)) {
            return seen + (*error == StructureError::EndsEarly ? "ends early" : "damaged");
        }
        const auto& segment = std::get<JpegSegment>(step);
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", segment.marker);
        seen += hex;
        if (segment.marker == jpeg_marker::SOS) return seen;
    }
}

TEST(JpegSegmentCursor, StepsFromSoiToTheFirstScanAndNoFurther) {
    const Bytes jpeg = JpegBuilder().jfif(1, 72, 72).raw({0xFF, 0xFF, 0xD0}).sof(6, 4).sos().eoi().build();
    EXPECT_EQ(markers(jpeg), "E0 D0 C0 DA ");
    JpegSegmentCursor cursor(jpeg);
    const auto jfif = std::get<JpegSegment>(cursor.next());
    EXPECT_EQ(jfif.offset, 2u);
    EXPECT_TRUE(jfif.is(jpeg, jpeg_marker::APP0, jpeg_id::jfif));
    const auto restart = std::get<JpegSegment>(cursor.next());
    EXPECT_EQ(restart.offset, jfif.offset + jfif.size);
    EXPECT_EQ(restart.size, 3u);  // a fill byte before it
    EXPECT_EQ(restart.payload_size, 0u);
}

TEST(JpegSegmentCursor, TellsCutShortFromDamaged) {
    const Bytes whole = JpegBuilder().jfif(1, 72, 72).sof(6, 4).sos().eoi().build();
    EXPECT_EQ(markers(Bytes(whole.begin(), whole.begin() + 10)), "ends early");  // within APP0
    EXPECT_EQ(markers(JpegBuilder().build()), "ends early");
    EXPECT_EQ(markers(JpegBuilder().raw({0xFF, 0xFF}).build()), "ends early");  // fill bytes only
    EXPECT_EQ(markers(JpegBuilder().segment_raw(0xE0, 1, {}).build()), "damaged");
    EXPECT_EQ(markers(JpegBuilder().raw({0x12}).build()), "damaged");  // no marker where one must be
    EXPECT_EQ(markers(JpegBuilder().sof(6, 4).eoi().build()), "C0 damaged");
}

TEST(JpegSegment, AppendedSegmentHoldsIdAndBodyOrIsRefusedWhole) {
    Bytes out;
    const Bytes body{1, 2, 3};
    ASSERT_FALSE(append_jpeg_segment(out, jpeg_marker::APP1, jpeg_id::exif, body));
    EXPECT_EQ(out, (Bytes{0xFF, 0xE1, 0, 11, 'E', 'x', 'i', 'f', 0, 0, 1, 2, 3}));
    Bytes fits(0xFFFF - 2 - jpeg_id::exif.size()), too_large(fits.size() + 1);
    out.clear();
    ASSERT_FALSE(append_jpeg_segment(out, jpeg_marker::APP1, jpeg_id::exif, fits));
    EXPECT_EQ(out.size(), 0xFFFFu + 2);
    out.clear();
    EXPECT_EQ(append_jpeg_segment(out, jpeg_marker::APP1, jpeg_id::exif, too_large), StructureError::MetadataTooLarge);
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace korvane
