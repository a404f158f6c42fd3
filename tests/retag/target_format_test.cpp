// Which format a target's name asks for.

#include <gtest/gtest.h>

#include "core/conversion/target_format.hpp"

namespace korvane::test {
namespace {

// An empty `format` means the name asks for no format the engine writes.
struct NameRow {
    const char* name;
    std::optional<Format> format;
};

TEST(TargetFormat, FollowsTheExtensionInAnyCase) {
    // Only the last extension counts, so b.tar.tif is a TIFF and a.tiff.txt is nothing. It must
    // match whole (a.tifff fails) and follow a stem, so .tif and tif alone ask for nothing.
    const NameRow rows[] = {
        {"a.jpg", Format::Jpeg},   {"a.JPEG", Format::Jpeg}, {"a.png", Format::Png},   {"a.PnG", Format::Png},
        {"a.tif", Format::Tiff},   {"a.TIFF", Format::Tiff}, {"a.Tiff", Format::Tiff}, {"a.webp", Format::Webp},
        {"a.WEBP", Format::Webp},  {"a.bmp", Format::Bmp},   {"a.BMP", Format::Bmp},   {"b.tar.tif", Format::Tiff},
        {"a.gif", std::nullopt},   {"a", std::nullopt},      {"a.", std::nullopt},     {".tif", std::nullopt},
        {"a.tiff.txt", std::nullopt}, {"a.tifff", std::nullopt}, {"a.jpe", std::nullopt}, {"tif", std::nullopt},
    };
    for (const NameRow& row : rows) {
        EXPECT_EQ(target_format(row.name), row.format) << row.name;
    }
}

}  // namespace
}  // namespace korvane::test
