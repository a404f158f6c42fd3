#pragma once
// Real, decodable JPEG, PNG, BMP and TIFF files made with QImage, for the conversion
// tests and the peers' view of the written files.

#include <QImage>
#include <QString>

#include "tests/support/bytes.hpp"

namespace korvane::test {

// A picture of `width` x `height` whose every pixel differs from its neighbours, in
// `format` (grey, RGB, ARGB, 16-bit, indexed ...); the dots per metre given.
QImage pattern_image(int width, int height, QImage::Format format, int dots_per_metre = 2835);

// `image` encoded by Qt's writer for `format` ("jpeg", "png", "bmp", "tiff"); JPEG at
// quality 90, progressive when asked.
Bytes encode(const QImage& image, const char* format, bool progressive = false);

// Decodes bytes as Qt does, the stored grid as it is.
QImage decode(const Bytes& bytes);

}  // namespace korvane::test
