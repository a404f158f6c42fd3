#include "check/convert/reencode.hpp"

#include <algorithm>
#include <optional>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include "check/core/formats/colour_model.hpp"
#include "check/core/formats/data_completeness.hpp"

namespace korvane {
namespace {

constexpr int dots_per_metre_300dpi = 11811;

// A handler that fails on the header may report any number as its format, and
// QImage::toPixelFormat indexes a table with it, so only known formats are looked up.
bool is_known(QImage::Format format) {
    return format > QImage::Format_Invalid && format < QImage::NImageFormats;
}

std::int64_t bytes_per_pixel(QImage::Format format) {
    if (!is_known(format)) {
        return 4;  // the decoder cannot tell: what it decodes most pictures to
    }
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    return depth <= 8 ? 1 : depth / 8;
}

bool is_indexed(QImage::Format f) {
    return f == QImage::Format_Indexed8 || f == QImage::Format_Mono || f == QImage::Format_MonoLSB;
}

bool has_deep_channels(QImage::Format f) {
    if (!is_known(f)) return false;
    const QPixelFormat p = QImage::toPixelFormat(f);
    const int grey = p.colorModel() == QPixelFormat::Grayscale ? int{p.bitsPerPixel()} : 0;
    const int widest = std::max({int{p.redSize()}, int{p.greenSize()}, int{p.blueSize()}, int{p.alphaSize()}, grey});
    return widest > 8;
}

std::optional<ConversionError> cannot_hold(const QImage& image, Format target) {
    if (target == Format::Jpeg) {
        if (image.hasAlphaChannel()) return ConversionError::JpegCannotHoldTransparency;
        if (is_indexed(image.format())) return ConversionError::JpegCannotHoldPalette;
        if (has_deep_channels(image.format())) return ConversionError::JpegCannotHoldDeepColour;
    }
    return std::nullopt;
}

}  // namespace

std::variant<std::vector<std::uint8_t>, ConversionFailure> reencode(std::span<const std::uint8_t> source,
                                                                    const ImageInfo& info, Format target) {
    // No decoder sees data whose chunk lengths or scans were not checked first.
    if (const auto fault = find_data_fault(source)) {
        return ConversionFailure{
            *fault == RetagError::EndsEarly ? ConversionError::SourceEndsEarly : ConversionError::SourceDamaged, {}};
    }
    if (target == Format::Png && stores_cmyk(source)) {
        return ConversionFailure{ConversionError::PngCannotHoldCmyk, {}};
    }
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(source.data()),
                                              static_cast<qsizetype>(source.size()));
    QBuffer input(&data);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    // Set on purpose: the limit is what stands between a hostile header and the memory.
    QImageReader::setAllocationLimit(static_cast<int>(decode_limit_bytes >> 20));
    reader.setAutoTransform(false);

    // The engine's size, since libjpeg cannot read one over 65500; both factors are below
    // 2^32, so the product fits. Only a handler that read the header knows the format it
    // will decode to.
    const std::int64_t pixels = std::int64_t{info.width} * std::int64_t{info.height};
    const QImage::Format format = reader.size().isValid() ? reader.imageFormat() : QImage::Format_Invalid;
    if (pixels > decode_limit_bytes / bytes_per_pixel(format)) {
        return ConversionFailure{ConversionError::SourceTooLarge, {}};
    }
    QImage image;
    if (!reader.read(&image)) {
        return ConversionFailure{ConversionError::DecodeFailed, reader.errorString().toStdString()};
    }
    if (image.width() < 0 || image.height() < 0 || static_cast<std::uint32_t>(image.width()) != info.width ||
        static_cast<std::uint32_t>(image.height()) != info.height) {
        return ConversionFailure{ConversionError::DecodeFailed, {}};
    }
    if (const auto error = cannot_hold(image, target)) {
        return ConversionFailure{*error, {}};
    }
    image.setDotsPerMeterX(dots_per_metre_300dpi);
    image.setDotsPerMeterY(dots_per_metre_300dpi);

    QByteArray encoded;
    QBuffer output(&encoded);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, target == Format::Jpeg ? "jpeg" : "png");
    if (target == Format::Jpeg) {
        writer.setQuality(100);
    }
    // PNG keeps Qt's default compression: its writer reads quality 100 as "no compression".
    if (!writer.write(image)) {
        return ConversionFailure{ConversionError::EncodeFailed, writer.errorString().toStdString()};
    }
    return std::vector<std::uint8_t>(encoded.begin(), encoded.end());
}

}  // namespace korvane
