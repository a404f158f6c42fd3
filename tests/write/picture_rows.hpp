#pragma once
// A caller's decoder for write tests that convert between formats: it hands over flat
// grey rows of the source's size, so that a BMP made by the test needs no real decoder.
#ifdef KORVANE_CORE_CODECS

#include <algorithm>
#include <memory>

#include "check/core/codecs/raster.hpp"
#include "check/core/conversion/conversion.hpp"

namespace korvane::test {

class GreyRows final : public RowSource {
public:
    GreyRows(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}
    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    PixelLayout layout() const override { return {Channels::Grey, 8}; }
    std::optional<ConversionFailure> read(std::uint8_t* out, std::uint32_t count) override {
        std::fill_n(out, std::size_t{count} * width_, std::uint8_t{0x80});
        return std::nullopt;
    }
    std::optional<ConversionFailure> restart() override { return std::nullopt; }

private:
    std::uint32_t width_, height_;
};

inline const PictureDecoder grey_decoder = [](std::span<const std::uint8_t>, const ImageInfo& info,
                                              Format) -> std::variant<DecodedPicture, ConversionFailure> {
    return DecodedPicture{std::make_unique<GreyRows>(info.width, info.height), std::nullopt};
};

}  // namespace korvane::test

#endif
