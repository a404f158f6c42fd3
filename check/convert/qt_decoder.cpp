#include "check/convert/qt_decoder.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>

#include "check/core/formats/colour_model.hpp"

namespace korvane {
namespace {

// A handler that fails on the header may report any number as its format, and
// QImage::toPixelFormat indexes a table with it, so only known formats are looked up.
bool is_known(QImage::Format format) {
    return format > QImage::Format_Invalid && format < QImage::NImageFormats;
}

std::int64_t bytes_per_pixel_of(QImage::Format format) {
    if (!is_known(format)) {
        return 4;  // the decoder cannot tell: what it decodes most pictures to
    }
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    return depth <= 8 ? 1 : depth / 8;
}

bool is_indexed(QImage::Format f) {
    return f == QImage::Format_Indexed8 || f == QImage::Format_Mono || f == QImage::Format_MonoLSB;
}

bool is_grey(QImage::Format f) { return f == QImage::Format_Grayscale8 || f == QImage::Format_Grayscale16; }

bool has_deep_channels(QImage::Format f) {
    if (!is_known(f)) return false;
    const QPixelFormat p = QImage::toPixelFormat(f);
    const int widest = std::max({int{p.redSize()}, int{p.greenSize()}, int{p.blueSize()}, int{p.alphaSize()}});
    return widest > 8;
}

// Whether any pixel of an image in Format_RGBA8888 or Format_RGBA64 is not fully opaque.
bool any_translucent(const QImage& image) {
    const bool deep = image.format() == QImage::Format_RGBA64;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (deep ? reinterpret_cast<const quint16*>(row)[4 * x + 3] != 0xFFFF : row[4 * x + 3] != 0xFF) return true;
        }
    }
    return false;
}

// The colour-table entries that some pixel of an Indexed8 image uses.
std::vector<bool> used_entries(const QImage& image) {
    std::vector<bool> used(256, false);
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) used[row[x]] = true;
    }
    return used;
}

// An image held in one of the layouts below, its rows handed on as PNG and JPEG store
// them (16-bit values big-endian).
class QImageRows final : public RowSource {
public:
    QImageRows(QImage image, PixelLayout layout) : image_(std::move(image)), layout_(layout) {}
    std::uint32_t width() const override { return static_cast<std::uint32_t>(image_.width()); }
    std::uint32_t height() const override { return static_cast<std::uint32_t>(image_.height()); }
    PixelLayout layout() const override { return layout_; }

    std::optional<ConversionFailure> read(std::uint8_t* out, std::uint32_t count) override {
        const std::size_t stride = row_bytes();
        for (std::uint32_t i = 0; i < count; ++i, ++next_) {
            if (next_ >= height()) return ConversionFailure{ConversionError::DecodeFailed, {}};
            copy_row(image_.constScanLine(static_cast<int>(next_)), out + i * stride);
        }
        return std::nullopt;
    }
    std::optional<ConversionFailure> restart() override {
        next_ = 0;
        return std::nullopt;
    }

private:
    void copy_row(const uchar* in, std::uint8_t* out) const {
        const std::size_t n = width();
        if (layout_.bits == 8) {
            std::memcpy(out, in, row_bytes());
            return;
        }
        // Qt holds 16-bit channels in the machine's order; RGBX64 has a fourth to drop.
        const auto* values = reinterpret_cast<const quint16*>(in);
        const int channels = channel_count(layout_.channels);
        const int held = image_.format() == QImage::Format_RGBX64 ? 4 : channels;
        for (std::size_t x = 0; x < n; ++x) {
            for (int c = 0; c < channels; ++c) {
                const quint16 v = values[x * held + c];
                *out++ = static_cast<std::uint8_t>(v >> 8);
                *out++ = static_cast<std::uint8_t>(v);
            }
        }
    }

    QImage image_;
    PixelLayout layout_;
    std::uint32_t next_ = 0;
};

std::variant<DecodedPicture, ConversionFailure> rows_of(QImage image, PixelLayout layout, QImage::Format held) {
    if (image.format() != held) image = image.convertToFormat(held);
    if (image.isNull()) return ConversionFailure{ConversionError::SourceTooLarge, {}};
    DecodedPicture picture;
    const QByteArray icc = image.colorSpace().iccProfile();
    if (!icc.isEmpty()) picture.icc.emplace(icc.begin(), icc.end());
    picture.rows = std::make_unique<QImageRows>(std::move(image), layout);
    return picture;
}

std::variant<DecodedPicture, ConversionFailure> for_jpeg(QImage image) {
    const auto transparency = ConversionFailure{ConversionError::JpegCannotHoldTransparency, {}};
    if (is_indexed(image.format())) {
        image = image.convertToFormat(QImage::Format_Indexed8);
        const auto used = used_entries(image);
        const auto table = image.colorTable();
        bool grey = true;
        for (int i = 0; i < table.size(); ++i) {
            if (used[static_cast<std::size_t>(i)] && qAlpha(table[i]) != 0xFF) return transparency;
            grey = grey && qRed(table[i]) == qGreen(table[i]) && qGreen(table[i]) == qBlue(table[i]);
        }
        return grey ? rows_of(std::move(image), {Channels::Grey, 8}, QImage::Format_Grayscale8)
                    : rows_of(std::move(image), {Channels::Rgb, 8}, QImage::Format_RGB888);
    }
    if (is_grey(image.format())) return rows_of(std::move(image), {Channels::Grey, 8}, QImage::Format_Grayscale8);
    if (image.hasAlphaChannel()) {
        image = image.convertToFormat(has_deep_channels(image.format()) ? QImage::Format_RGBA64 : QImage::Format_RGBA8888);
        if (any_translucent(image)) return transparency;
    }
    return rows_of(std::move(image), {Channels::Rgb, 8}, QImage::Format_RGB888);
}

std::variant<DecodedPicture, ConversionFailure> for_png(QImage image) {
    if (is_indexed(image.format())) {
        image = image.convertToFormat(QImage::Format_Indexed8);
        const auto used = used_entries(image);
        const auto table = image.colorTable();
        bool grey = true, translucent = false;
        for (int i = 0; i < table.size(); ++i) {
            grey = grey && qRed(table[i]) == qGreen(table[i]) && qGreen(table[i]) == qBlue(table[i]);
            translucent = translucent || (used[static_cast<std::size_t>(i)] && qAlpha(table[i]) != 0xFF);
        }
        if (translucent) return rows_of(std::move(image), {Channels::Rgba, 8}, QImage::Format_RGBA8888);
        return grey ? rows_of(std::move(image), {Channels::Grey, 8}, QImage::Format_Grayscale8)
                    : rows_of(std::move(image), {Channels::Rgb, 8}, QImage::Format_RGB888);
    }
    if (image.format() == QImage::Format_Grayscale16) {
        return rows_of(std::move(image), {Channels::Grey, 16}, QImage::Format_Grayscale16);
    }
    if (is_grey(image.format())) return rows_of(std::move(image), {Channels::Grey, 8}, QImage::Format_Grayscale8);
    const bool deep = has_deep_channels(image.format());
    if (image.hasAlphaChannel()) {
        return deep ? rows_of(std::move(image), {Channels::Rgba, 16}, QImage::Format_RGBA64)
                    : rows_of(std::move(image), {Channels::Rgba, 8}, QImage::Format_RGBA8888);
    }
    return deep ? rows_of(std::move(image), {Channels::Rgb, 16}, QImage::Format_RGBX64)
                : rows_of(std::move(image), {Channels::Rgb, 8}, QImage::Format_RGB888);
}

}  // namespace

std::variant<DecodedPicture, ConversionFailure> decode_picture(std::span<const std::uint8_t> source,
                                                               const ImageInfo& info, Format target) {
    // Qt hands CMYK on as RGB and Lab as if it were RGB, whatever the target.
    if (info.format == Format::Tiff && !tiff_colours_read_as_stored(source)) {
        return ConversionFailure{ConversionError::TiffColoursNotReadable, {}};
    }
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(source.data()),
                                              static_cast<qsizetype>(source.size()));
    QBuffer input(&data);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    // Set on purpose: the limit is what stands between a hostile header and the memory.
    QImageReader::setAllocationLimit(static_cast<int>(decode_limit_bytes >> 20));
    reader.setAutoTransform(false);

    // The engine's size, since a decoder may not read one; both factors are below 2^32,
    // so the product fits. Only a handler that read the header knows the format it will
    // decode to.
    const std::int64_t pixels = std::int64_t{info.width} * std::int64_t{info.height};
    const QImage::Format format = reader.size().isValid() ? reader.imageFormat() : QImage::Format_Invalid;
    if (pixels > decode_limit_bytes / bytes_per_pixel_of(format)) {
        return ConversionFailure{ConversionError::SourceTooLarge, {}};
    }
    // Cutting an animation to its first picture would lose the rest. A TIFF's pages the
    // engine has counted (Qt's TIFF handler takes a reduced-resolution copy for a page).
    if (info.format != Format::Tiff && reader.imageCount() > 1) {
        return ConversionFailure{ConversionError::SeveralPictures, {}};
    }
    QImage image;
    if (!reader.read(&image)) {
        return ConversionFailure{ConversionError::DecodeFailed, reader.errorString().toStdString()};
    }
    if (image.width() < 0 || image.height() < 0 || static_cast<std::uint32_t>(image.width()) != info.width ||
        static_cast<std::uint32_t>(image.height()) != info.height) {
        return ConversionFailure{ConversionError::DecodeFailed, {}};
    }
    return target == Format::Jpeg ? for_jpeg(std::move(image)) : for_png(std::move(image));
}

}  // namespace korvane
