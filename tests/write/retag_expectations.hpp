#pragma once
// What every retagged file must show, whichever way it was made.

#include <gtest/gtest.h>

#include "core/formats/image_header.hpp"
#include "tests/support/bytes.hpp"

namespace korvane::test {

// The engine reads the file as `width` x `height` pixels with every resolution field at
// exactly 300 (whole) on both axes; returns the fields' kinds in file order.
inline std::vector<FieldKind> expect_reads_300_whole(const Bytes& bytes, std::uint32_t width, std::uint32_t height) {
    const auto header = read_image_header(bytes);
    const auto* info = std::get_if<ImageInfo>(&header);
    EXPECT_NE(info, nullptr) << "the engine cannot read the output";
    if (info == nullptr) return {};
    EXPECT_EQ(info->width, width);
    EXPECT_EQ(info->height, height);
    EXPECT_FALSE(info->fields.empty()) << "the output declares no resolution";
    std::vector<FieldKind> kinds;
    for (const ResolutionField& f : info->fields) {
        EXPECT_EQ(f.x, (Dpi{300, true})) << "field " << static_cast<int>(f.kind) << " stores " << f.stored;
        EXPECT_EQ(f.y, (Dpi{300, true})) << "field " << static_cast<int>(f.kind) << " stores " << f.stored;
        kinds.push_back(f.kind);
    }
    return kinds;
}

}  // namespace korvane::test
