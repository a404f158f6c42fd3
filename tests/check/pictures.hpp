#pragma once
// Real, decodable pictures made by the test, and reading a file back.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/fixtures.hpp"

namespace korvane::test {

inline constexpr int dotsPerMetreAt72Dpi = 2835;

// A real, decodable picture, so that every conversion path can run on it.
inline Bytes encodedPicture(int width, int height, const char* format, int dotsPerMetreX = dotsPerMetreAt72Dpi,
                            int dotsPerMetreY = dotsPerMetreAt72Dpi) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    image.setDotsPerMeterX(dotsPerMetreX);
    image.setDotsPerMeterY(dotsPerMetreY);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return Bytes(data.begin(), data.end());
}

inline Bytes fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace korvane::test
