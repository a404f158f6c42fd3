// A picture decoded as its file stores it, handed on in what the target holds, and the
// engine's choice of decoder for each format.
#include <memory>
#include <vector>

#include "core/codecs/banded_rows.hpp"
#include "core/codecs/decoders.hpp"
#include "core/codecs/source_reading.hpp"
#include "core/codecs/stored_rows.hpp"

namespace korvane {
namespace {

bool has_alpha(Channels c) { return c == Channels::GreyAlpha || c == Channels::Rgba || c == Channels::CmykAlpha; }
bool is_cmyk(Channels c) { return c == Channels::Cmyk || c == Channels::CmykAlpha; }
bool is_grey(Channels c) { return c == Channels::Grey || c == Channels::GreyAlpha; }

// Rows made to fit: 16-bit samples rounded to 8 bits, an alpha channel checked and
// dropped, grey spread to R = G = B, as `layout` asks.
class FittedRows final : public RowSource {
public:
    // `layout` is taken as given: rows_for_target() works it out, and the conversions in read()
    // cover the differences it can ask for.
    FittedRows(std::unique_ptr<RowSource> inner, PixelLayout layout) : inner_(std::move(inner)), layout_(layout) {}

    std::uint32_t width() const override { return inner_->width(); }
    std::uint32_t height() const override { return inner_->height(); }
    PixelLayout layout() const override { return layout_; }

    std::optional<ConversionFailure> read(std::uint8_t* out, std::uint32_t count) override {
        const PixelLayout in = inner_->layout();
        const int in_channels = channel_count(in.channels);
        // Samples of a pixel that come before its alpha: 1 for grey, 3 for RGB, 4 for CMYK,
        // whether or not an alpha follows.
        const int colours = is_grey(in.channels) ? 1 : in_channels - (has_alpha(in.channels) ? 1 : 0);
        const bool drop_alpha = has_alpha(in.channels) && !has_alpha(layout_.channels);
        const bool keep_alpha = has_alpha(in.channels) && has_alpha(layout_.channels);
        const int spread = is_grey(in.channels) && !is_grey(layout_.channels) ? 3 : 1;
        const std::size_t in_bytes = static_cast<std::size_t>(in.bits / 8);
        const bool round = in.bits == 16 && layout_.bits == 8;
        // Writes one sample at `o` and moves `o` past it. 16-bit samples are high byte first;
        // rounded, 0x8080 becomes (32896 * 255 + 32895) >> 16 = 128, and 0xFFFF becomes 255.
        const auto put = [&](std::uint8_t*& o, const std::uint8_t* v) {
            if (round) {
                // As libpng's scale_16 rounds.
                *o++ = static_cast<std::uint8_t>(((v[0] << 8 | v[1]) * 255u + 32895u) >> 16);
            } else {
                for (std::size_t b = 0; b < in_bytes; ++b) *o++ = v[b];
            }
        };
        row_.resize(inner_->row_bytes());
        for (std::uint32_t i = 0; i < count; ++i) {
            // One inner row at a time, through row_. A failure ends the call at once, with the
            // rows before it already written to `out`.
            if (auto failure = inner_->read(row_.data(), 1)) return failure;
            const std::uint8_t* p = row_.data();
            std::uint8_t* o = out + std::size_t{i} * row_bytes();
            for (std::uint32_t x = 0; x < width(); ++x, p += static_cast<std::size_t>(in_channels) * in_bytes) {
                // Without an alpha channel this points just past the pixel; it is read only under
                // drop_alpha or keep_alpha, which both require one.
                const std::uint8_t* alpha = p + static_cast<std::size_t>(colours) * in_bytes;
                // Opaque means every bit set: a 16-bit alpha of 0xFFFE refuses too, though it
                // would round to 255. The test runs as rows are read, so a transparent pixel far
                // down refuses after earlier rows have been handed on.
                if (drop_alpha && (alpha[0] != 0xFF || (in_bytes == 2 && alpha[1] != 0xFF))) {
                    // PNG, the way out for transparency, holds no CMYK.
                    return ConversionFailure{is_cmyk(in.channels) ? ConversionError::CmykTransparencyOnlyInTiff
                                                                  : ConversionError::JpegCannotHoldTransparency,
                                             {}};
                }
                for (int c = 0; c < colours; ++c) {
                    for (int k = 0; k < spread; ++k) put(o, p + static_cast<std::size_t>(c) * in_bytes);
                }
                if (keep_alpha) put(o, alpha);
            }
        }
        return std::nullopt;
    }

    // Nothing here carries over from one read to the next, so rewinding the inner rows is enough.
    std::optional<ConversionFailure> restart() override { return inner_->restart(); }

private:
    std::unique_ptr<RowSource> inner_;
    PixelLayout layout_;
    std::vector<std::uint8_t> row_;
};

}  // namespace

// Picks the closest layout the limits allow and wraps the rows where it differs from theirs.
// 16-bit RGBA for a target with alpha but without sixteen_bits becomes 8-bit RGBA; 8-bit grey
// under grey_as_rgb becomes 8-bit RGB.
RowSourceResult rows_for_target(std::unique_ptr<RowSource> rows, const RowLimits& limits) {
    const PixelLayout in = rows->layout();
    if (is_cmyk(in.channels) && !limits.cmyk) return ConversionFailure{ConversionError::PngCannotHoldCmyk, {}};
    const bool alpha = has_alpha(in.channels) && limits.alpha;
    const bool grey = is_grey(in.channels) && !limits.grey_as_rgb;
    // CMYK keeps no alpha: no encoder writes one beside it (a TIFF that holds both is
    // rewritten as it is), so it is dropped while every pixel is opaque.
    const Channels channels = is_cmyk(in.channels) ? Channels::Cmyk
                              : grey               ? (alpha ? Channels::GreyAlpha : Channels::Grey)
                                                   : (alpha ? Channels::Rgba : Channels::Rgb);
    // 16 bits need both a 16-bit source and a target that takes them; 8-bit rows are not widened.
    const PixelLayout out{channels, in.bits == 16 && limits.sixteen_bits ? 16 : 8};
    if (in == out) return rows;
    return std::unique_ptr<RowSource>(std::make_unique<FittedRows>(std::move(rows), out));
}

RowSourceResult picture_rows(ByteSource& file, Format format, const RowLimits& limits) {
    // What remains for a `format` value that matches no case below.
    RowSourceResult stored = ConversionFailure{ConversionError::SourceNotAnImage, {}};
    switch (format) {
        // The JPEG and PNG decoders are given the limits themselves, so their rows skip
        // rows_for_target(); the other four give rows as stored and go through it.
        case Format::Jpeg: return jpeg_rows(file, limits);
        case Format::Png: return png_rows(file, limits);
        case Format::Tiff: stored = tiff_rows(file); break;
        case Format::Bmp: stored = bmp_rows(file); break;
        case Format::Webp: stored = webp_rows(file); break;
        case Format::Gif: stored = gif_rows(file); break;
    }
    if (auto* failure = std::get_if<ConversionFailure>(&stored)) return *failure;
    return rows_for_target(std::get<std::unique_ptr<RowSource>>(std::move(stored)), limits);
}

// On success the rows returned own the source made here, so it lives as long as they do; on
// failure it goes with this call.
RowSourceResult picture_rows(std::span<const std::uint8_t> file, Format format, const RowLimits& limits) {
    return with_source(std::make_unique<SpanSource>(file),
                       [&](ByteSource& source) { return picture_rows(source, format, limits); });
}

}  // namespace korvane
