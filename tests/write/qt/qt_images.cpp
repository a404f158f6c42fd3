/*
 * Computes repeatable test pictures and passes them through Qt's image writer and reader in
 * memory. A picture is worked out at 16 bits per channel, converted to the wanted format and only
 * then given its density. Encoding and decoding each run over a QBuffer; a failed encoding gives
 * empty bytes and a failed decoding a null QImage, so callers must check for these.
 */
#include "tests/write/qt/qt_images.hpp"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

namespace korvane::test {

QImage pattern_image(int width, int height, QImage::Format format, int dots_per_metre) {
    // Transparent pixels only where the format has an alpha channel (an indexed picture
    // stays opaque, so it is a plain palette).
    const bool alpha = QImage(1, 1, format).hasAlphaChannel();
    QImage rgba(width, height, QImage::Format_RGBA64);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Wraps at 65536: in row 0, x = 25 gives 64475 and x = 26 gives 67054 - 65536 = 1518.
            const auto v = static_cast<quint16>((x * 2579 + y * 7919) % 65536);
            rgba.setPixelColor(x, y, QColor::fromRgba64(v, static_cast<quint16>(65535 - v),
                                                        static_cast<quint16>((x * 997) % 65536),
                                                        alpha ? static_cast<quint16>(30000 + (y * 131) % 35535) : quint16{65535}));
        }
    }
    const QImage opaque_or_not = alpha ? rgba : rgba.convertToFormat(QImage::Format_RGBX64);
    QImage image = format == QImage::Format_Indexed8 ? opaque_or_not.convertToFormat(format, Qt::ThresholdDither)
                                                      : opaque_or_not.convertToFormat(format);
    image.setDotsPerMeterX(dots_per_metre);
    image.setDotsPerMeterY(dots_per_metre);
    return image;
}

Bytes encode(const QImage& image, const char* format, bool progressive) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // The name must be exactly "jpeg": any other, even "jpg", leaves quality at Qt's default and
    // ignores `progressive`.
    if (QByteArray(format) == "jpeg") {
        writer.setQuality(90);
        writer.setProgressiveScanWrite(progressive);
    }
    if (!writer.write(image)) return {};
    return Bytes(data.begin(), data.end());
}

QImage decode(const Bytes& bytes) {
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    return reader.read();
}

}  // namespace korvane::test
