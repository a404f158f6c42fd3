#pragma once
// A caller's decoder for write tests that convert between formats: it hands over grey
// rows of the source's size, so that a BMP made by the test needs no real decoder.
#ifdef KORVANE_CORE_CODECS

#include <memory>

#include "core/codecs/raster.hpp"
#include "core/conversion/conversion.hpp"

namespace korvane::test {

class GreyRows final : public RowSource {
public:
    GreyRows(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}
    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    PixelLayout layout() const override { return {Channels::Grey, 8}; }
    std::optional<ConversionFailure> read(std::uint8_t* out, std::uint32_t count) override {
        // Values that hardly compress, so that a large picture makes a large file, and
        // the same on every pass (the JPEG encoder reads the picture twice).
        for (std::uint32_t row = 0; row < count; ++row, ++next_) {
            for (std::uint32_t x = 0; x < width_; ++x) {
                std::uint32_t v = (next_ * 0x9E3779B1U) ^ (x * 0x85EBCA6BU);
                v ^= v >> 15;
                v *= 0x2C1B3C6DU;
                *out++ = static_cast<std::uint8_t>(v >> 24);
            }
        }
        return std::nullopt;
    }
    std::optional<ConversionFailure> restart() override {
        next_ = 0;
        return std::nullopt;
    }

private:
    std::uint32_t width_, height_;
    std::uint32_t next_ = 0;
};

inline const PictureDecoder grey_decoder = [](std::span<const std::uint8_t>, const ImageInfo& info,
                                              Format) -> std::variant<DecodedPicture, ConversionFailure> {
    return DecodedPicture{std::make_unique<GreyRows>(info.width, info.height), std::nullopt};
};

}  // namespace korvane::test

#endif
