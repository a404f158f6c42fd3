#include "core/formats/jpeg_segments.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/fixtures.hpp"

namespace korvane {
namespace {

using test::Bytes;
using test::JpegBuilder;

// The markers a cursor steps over (with `places`, each segment's offset, size, payload and
// payload size too), and the fault it ends with; nothing after the first SOS.
std::string walk(JpegSegmentCursor cursor, bool places) {
    std::string seen;
    for (;;) {
        const auto step = cursor.next();
        if (const auto* error = std::get_if<StructureError>(&step)) {
            return seen + (*error == StructureError::EndsEarly ? "ends early" : "damaged");
        }
        const auto& s = std::get<JpegSegment>(step);
        char text[80];
        if (places) {
            std::snprintf(text, sizeof text, "%02X@%zu+%zu(%zu+%zu) ", s.marker, s.offset, s.size, s.payload, s.payload_size);
        } else {
            std::snprintf(text, sizeof text, "%02X ", s.marker);
        }
        seen += text;
        if (s.marker == jpeg_marker::SOS) return seen;
    }
}

std::string markers(const Bytes& jpeg) { return walk(JpegSegmentCursor(jpeg), false); }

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
    // The length field counts its own two bytes, so a declared length of 1 is impossible.
    EXPECT_EQ(markers(JpegBuilder().segment_raw(0xE0, 1, {}).build()), "damaged");
    EXPECT_EQ(markers(JpegBuilder().raw({0x12}).build()), "damaged");  // no marker where one must be
    EXPECT_EQ(markers(JpegBuilder().sof(6, 4).eoi().build()), "C0 damaged");
}

// A file in pieces walks as the file they make, wherever the cuts fall: within a marker,
// a length field, a run of fill bytes or a payload, with empty pieces among them.
TEST(JpegSegmentCursor, WalksAFileInPiecesAsTheFileTheyMake) {
    const Bytes whole = JpegBuilder().jfif(1, 72, 72).raw({0xFF, 0xFF, 0xFF, 0xD3}).sof(6, 4).sos().eoi().build();
    const Bytes files[] = {
        whole,
        JpegBuilder().jfif(1, 72, 72).raw({0xFF, 0xFF, 0xFF}).sof(6, 4).raw({0xFF}).sos().build(),  // fill bytes
        Bytes(whole.begin(), whole.begin() + 21),                       // cut within the fill bytes
        JpegBuilder().jfif(1, 72, 72).segment_raw(0xE1, 900, {1, 2, 3}).sof(6, 4).sos().build(),  // runs past the end
        JpegBuilder().jfif(1, 72, 72).raw({0xFF, 0xD8}).sof(6, 4).sos().build(),  // SOI before the scan
        JpegBuilder().jfif(1, 72, 72).segment_raw(0xE2, 1, {}).build(),          // a length below 2
        JpegBuilder().jfif(1, 72, 72).raw({0xFF, 0xFF}).build(),                 // fill bytes at the end
    };
    for (const Bytes& file : files) {
        const std::string expected = walk(JpegSegmentCursor(file), true);
        for (std::size_t step = 1; step <= file.size(); ++step) {
            for (const bool with_empty : {false, true}) {
                const auto pieces = test::pieces_of(file, step, with_empty);
                EXPECT_EQ(walk(JpegSegmentCursor(FilePieces(pieces)), true), expected) << "pieces of " << step;
            }
        }
    }
    EXPECT_EQ(walk(JpegSegmentCursor(FilePieces(std::span<const std::span<const std::uint8_t>>())), false), "ends early");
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
