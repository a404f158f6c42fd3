// A still WebP decoded whole with libwebp, which decodes into one buffer of the picture,
// its file fed to libwebp's incremental decoder a piece at a time.
#include <algorithm>
#include <memory>
#include <vector>

#include <webp/decode.h>

#include "core/codecs/banded_rows.hpp"
#include "core/codecs/source_reading.hpp"
#include "core/codecs/stored_rows.hpp"

namespace korvane {
namespace {

constexpr std::size_t input_piece = std::size_t{64} << 10;

struct DecoderDelete {
    void operator()(WebPIDecoder* d) const { WebPIDelete(d); }
};

class WebpRows final : public BandedRows {
public:
    WebpRows(ByteSource& file, std::uint32_t width, std::uint32_t height, bool alpha)
        : BandedRows(width, height, {alpha ? Channels::Rgba : Channels::Rgb, 8}), file_(file) {}

protected:
    // libwebp's incremental decoder, fed the file a piece at a time, into the band.
    std::optional<ConversionFailure> decode_band(std::uint32_t first, std::vector<std::uint8_t>& band,
                                                 std::uint32_t& rows) override {
        const ConversionFailure failed{ConversionError::DecodeFailed, {}};
        if (first != 0) return failed;
        band.resize(row_bytes() * height());
        const int stride = static_cast<int>(row_bytes());
        std::unique_ptr<WebPIDecoder, DecoderDelete> decoder(
            WebPINewRGB(layout().channels == Channels::Rgba ? MODE_RGBA : MODE_RGB, band.data(), band.size(), stride));
        if (!decoder) return failed;
        std::vector<std::uint8_t> piece;
        for (std::uint64_t at = 0;;) {
            const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(input_piece, file_.size() - at));
            if (length == 0) return failed;  // the file ends before the picture does
            piece.resize(length);
            if (!file_.read(at, piece)) return failed;
            at += length;
            const VP8StatusCode status = WebPIAppend(decoder.get(), piece.data(), piece.size());
            if (status == VP8_STATUS_OK) break;
            if (status != VP8_STATUS_SUSPENDED) return failed;
        }
        rows = height();
        return std::nullopt;
    }

private:
    SharedSource file_;
};

// The features of the file's header, read from as much of its start as they need.
std::optional<WebPBitstreamFeatures> features_of(SharedSource& file) {
    std::vector<std::uint8_t> start;
    for (std::uint64_t length = input_piece;; length *= 2) {
        start.resize(static_cast<std::size_t>(std::min(length, file.size())));
        if (!file.read(0, start)) return std::nullopt;
        WebPBitstreamFeatures features;
        const VP8StatusCode status = WebPGetFeatures(start.data(), start.size(), &features);
        if (status == VP8_STATUS_OK) return features;
        if (status != VP8_STATUS_NOT_ENOUGH_DATA || start.size() == file.size()) return std::nullopt;
    }
}

}  // namespace

RowSourceResult webp_rows(ByteSource& source) {
    SharedSource file(source);
    const auto features = features_of(file);
    if (!features || features->width <= 0 || features->height <= 0) {
        return ConversionFailure{ConversionError::DecodeFailed, {}};
    }
    if (features->has_animation) return ConversionFailure{ConversionError::SeveralPictures, {}};
    // A WebP is at most 16383 pixels on a side, so the product cannot overflow.
    const std::int64_t bytes = std::int64_t{features->width} * features->height * (features->has_alpha ? 4 : 3);
    if (bytes > decoded_limit_bytes) return ConversionFailure{ConversionError::SourceTooLarge, {}};
    return std::unique_ptr<RowSource>(std::make_unique<WebpRows>(source, static_cast<std::uint32_t>(features->width),
                                                                 static_cast<std::uint32_t>(features->height),
                                                                 features->has_alpha != 0));
}

RowSourceResult webp_rows(std::span<const std::uint8_t> file) {
    return with_source(std::make_unique<SpanSource>(file), [](ByteSource& source) { return webp_rows(source); });
}

}  // namespace korvane
