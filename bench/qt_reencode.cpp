// Qt's own decode and encode of a picture, the yardstick for Korvane's re-encoding:
// load with QImageReader, declare 300 DPI, save in the format OUT's extension names, a
// JPEG at quality 100 (as Korvane does), a PNG at Qt's default compression.
// Usage: qt_reencode IN OUT.jpg|OUT.png

#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qt_reencode IN OUT.jpg|OUT.png\n");
        return 2;
    }
    // Qt's default limit (256 MB) refuses a 100-megapixel picture; Korvane sets its own.
    QImageReader::setAllocationLimit(0);
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    reader.setAutoTransform(false);
    QImage image;
    if (!reader.read(&image)) {
        std::fprintf(stderr, "qt_reencode: %s\n", qPrintable(reader.errorString()));
        return 1;
    }
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    const QString out = QString::fromLocal8Bit(argv[2]);
    const bool png = out.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive);
    QImageWriter writer(out, png ? "png" : "jpeg");
    if (!png) writer.setQuality(100);
    if (!writer.write(image)) {
        std::fprintf(stderr, "qt_reencode: %s\n", qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
