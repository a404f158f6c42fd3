#pragma once
// A RowSource for decoders that decode a band of rows at a time (a TIFF strip or row of
// tiles, a few BMP rows, a whole WebP) and hand the rows out from it.

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/codecs/raster.hpp"

namespace korvane {

class BandedRows : public RowSource {
public:
    BandedRows(std::uint32_t width, std::uint32_t height, PixelLayout layout)
        : width_(width), height_(height), layout_(layout) {}

    std::uint32_t width() const final { return width_; }
    std::uint32_t height() const final { return height_; }
    PixelLayout layout() const final { return layout_; }

    std::optional<ConversionFailure> read(std::uint8_t* out, std::uint32_t count) final {
        const std::size_t stride = row_bytes();
        while (count > 0) {
            if (next_ >= height_) return ConversionFailure{ConversionError::DecodeFailed, {}};
            if (next_ >= band_first_ + band_rows_ || next_ < band_first_) {
                band_first_ = next_;
                band_rows_ = 0;
                std::uint32_t rows = 0;
                if (auto failure = decode_band(next_, band_, rows)) return failure;
                rows = std::min(rows, height_ - next_);
                if (rows == 0 || band_.size() < rows * stride) return ConversionFailure{ConversionError::DecodeFailed, {}};
                // Only a band decoded whole counts, so that reading again decodes it again.
                band_rows_ = rows;
            }
            const std::uint32_t n = std::min(count, band_first_ + band_rows_ - next_);
            std::memcpy(out, band_.data() + std::size_t{next_ - band_first_} * stride, std::size_t{n} * stride);
            out += std::size_t{n} * stride;
            next_ += n;
            count -= n;
        }
        return std::nullopt;
    }

    std::optional<ConversionFailure> restart() override {
        next_ = 0;
        // A band that starts at the top stays valid: a whole picture is not decoded twice.
        if (band_first_ != 0) band_rows_ = 0;
        return std::nullopt;
    }

protected:
    // Decodes the rows from `first` on into `band` (packed rows in layout(), resized as
    // needed) and sets `rows` to how many it holds, at least one. Bands are asked for top
    // to bottom, and from the top again after restart().
    virtual std::optional<ConversionFailure> decode_band(std::uint32_t first, std::vector<std::uint8_t>& band,
                                                         std::uint32_t& rows) = 0;

private:
    std::uint32_t width_, height_;
    PixelLayout layout_;
    std::vector<std::uint8_t> band_;
    std::uint32_t band_first_ = 0, band_rows_ = 0, next_ = 0;
};

// The bytes of a 16-bit value as a row stores it (big-endian).
inline void put_u16(std::uint8_t* out, unsigned value) {
    out[0] = static_cast<std::uint8_t>(value >> 8);
    out[1] = static_cast<std::uint8_t>(value);
}

// `value` of `bits` bits scaled to the full range of `to_bits`, rounded to nearest:
// 31 of 5 bits is 255 of 8, as every reader but a shifting one gives it.
inline unsigned scaled(unsigned value, unsigned bits, unsigned to_bits) {
    if (bits == to_bits) return value;
    const std::uint64_t from_max = (std::uint64_t{1} << bits) - 1, to_max = (std::uint64_t{1} << to_bits) - 1;
    return static_cast<unsigned>((value * to_max * 2 + from_max) / (from_max * 2));
}

}  // namespace korvane
