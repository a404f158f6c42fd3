// The check a new file must pass before it may replace anything: 300 x 300 DPI in every
// field, at the source's pixel size.

#include <gtest/gtest.h>

#include "check/core/write/read_back_check.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane::test {
namespace {

Bytes jpeg(std::uint16_t w, std::uint16_t h, std::uint16_t dpi) {
    return JpegBuilder().jfif(1, dpi, dpi).sof(w, h).sos().eoi().build();
}

TEST(Acceptance, OnlyAFileDeclaring300AtTheSourcesSizePasses) {
    EXPECT_TRUE(declares_300dpi(jpeg(600, 400, 300), 600, 400));
    EXPECT_FALSE(declares_300dpi(jpeg(600, 400, 72), 600, 400));
    EXPECT_FALSE(declares_300dpi(jpeg(600, 400, 301), 600, 400)) << "exactly 300, not at least";
    EXPECT_FALSE(declares_300dpi(jpeg(601, 400, 300), 600, 400));
    EXPECT_FALSE(declares_300dpi(jpeg(600, 401, 300), 600, 400));
    EXPECT_FALSE(declares_300dpi(JpegBuilder().jfif(0, 1, 1).sof(600, 400).sos().eoi().build(), 600, 400))
        << "no resolution at all";
    EXPECT_FALSE(declares_300dpi(bytes_of("kein Bild"), 600, 400));
    const Bytes mixed = JpegBuilder()
                            .jfif(1, 300, 300)
                            .exif(TiffBuilder(ByteOrder::Little).resolution({72, 1}, {72, 1}, 2).build())
                            .sof(600, 400)
                            .sos()
                            .eoi()
                            .build();
    EXPECT_FALSE(declares_300dpi(mixed, 600, 400)) << "every field counts";
}

}  // namespace
}  // namespace korvane::test
