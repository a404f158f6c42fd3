// A still WebP decoded whole with libwebp, which decodes into one buffer of the picture.
#include <memory>

#include <webp/decode.h>

#include "core/codecs/banded_rows.hpp"
#include "core/codecs/stored_rows.hpp"

namespace korvane {
namespace {

class WebpRows final : public BandedRows {
public:
    WebpRows(std::span<const std::uint8_t> file, std::uint32_t width, std::uint32_t height, bool alpha)
        : BandedRows(width, height, {alpha ? Channels::Rgba : Channels::Rgb, 8}), file_(file) {}

protected:
    std::optional<ConversionFailure> decode_band(std::uint32_t first, std::vector<std::uint8_t>& band,
                                                 std::uint32_t& rows) override {
        if (first != 0) return ConversionFailure{ConversionError::DecodeFailed, {}};
        band.resize(row_bytes() * height());
        const int stride = static_cast<int>(row_bytes());
        const std::uint8_t* done =
            layout().channels == Channels::Rgba
                ? WebPDecodeRGBAInto(file_.data(), file_.size(), band.data(), band.size(), stride)
                : WebPDecodeRGBInto(file_.data(), file_.size(), band.data(), band.size(), stride);
        if (!done) return ConversionFailure{ConversionError::DecodeFailed, {}};
        rows = height();
        return std::nullopt;
    }

private:
    std::span<const std::uint8_t> file_;
};

}  // namespace

RowSourceResult webp_rows(std::span<const std::uint8_t> file) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK || features.width <= 0 ||
        features.height <= 0) {
        return ConversionFailure{ConversionError::DecodeFailed, {}};
    }
    if (features.has_animation) return ConversionFailure{ConversionError::SeveralPictures, {}};
    // A WebP is at most 16383 pixels on a side, so the product cannot overflow.
    const std::int64_t bytes = std::int64_t{features.width} * features.height * (features.has_alpha ? 4 : 3);
    if (bytes > decoded_limit_bytes) return ConversionFailure{ConversionError::SourceTooLarge, {}};
    return std::unique_ptr<RowSource>(std::make_unique<WebpRows>(file, static_cast<std::uint32_t>(features.width),
                                                                 static_cast<std::uint32_t>(features.height),
                                                                 features.has_alpha != 0));
}

}  // namespace korvane
