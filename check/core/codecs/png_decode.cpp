// A PNG read row by row with libpng, turned into what a JPEG can hold.
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

#include "check/core/codecs/decoders.hpp"

namespace korvane {
namespace {

// Serves a PNG held in memory as 8-bit grey or RGB rows, and refuses what a JPEG cannot hold.
// Opening reads the chunks before the image data, judges size and depth, and picks the libpng
// transforms. Each read then takes one decoded row, or one from a whole interlaced picture, and
// strips opaque alpha on the way out. libpng pulls its bytes through a cursor over the caller's
// span, which must outlive the rows. Its errors come back by longjmp to the setjmp of whichever
// method called it.
struct Cursor {
    std::span<const std::uint8_t> file;
    std::size_t at = 0;
};

void read_from(png_structp png, png_bytep out, png_size_t count) {
    auto& cursor = *static_cast<Cursor*>(png_get_io_ptr(png));
    // Comparing with what is left, not adding to `at`, cannot wrap, because `at` never passes the
    // end of the file. png_error does not return, so no partial copy happens.
    if (count > cursor.file.size() - cursor.at) png_error(png, "read past the end");
    std::memcpy(out, cursor.file.data() + cursor.at, count);
    cursor.at += count;
}

// libpng requires an error handler that does not return. The jump makes the caller's setjmp yield
// 1, and that method returns false.
[[noreturn]] void jump_out(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void stay_quiet(png_structp, png_const_charp) {}

class PngRows final : public RowSource {
public:
    PngRows(std::span<const std::uint8_t> file, GreyPalette grey) : file_(file), grey_palette_(grey) {}
    ~PngRows() override { close(); }
    // A copy would destroy the same libpng structs twice, and libpng holds the address of this
    // object's `cursor_`.
    PngRows(const PngRows&) = delete;
    PngRows& operator=(const PngRows&) = delete;

    // Opens the file and sets libpng up; the failure where the header refuses a JPEG.
    std::optional<ConversionFailure> open() {
        close();
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_out, stay_quiet);
        if (!png_) return ConversionFailure{ConversionError::DecodeFailed, {}};
        info_ = png_create_info_struct(png_);
        if (!info_) return ConversionFailure{ConversionError::DecodeFailed, {}};
        cursor_ = Cursor{file_, 0};
        next_row_ = 0;
        // An empty `whole_` is what tells read() that an interlaced picture still has to be
        // decoded.
        whole_.clear();
        if (!set_up()) return ConversionFailure{ConversionError::DecodeFailed, {}};
        if (too_large_) return ConversionFailure{ConversionError::SourceTooLarge, {}};
        if (deep_colour_) return ConversionFailure{ConversionError::JpegCannotHoldDeepColour, {}};
        // set_up() measured the samples as stored; this counts them after expansion. A 20000 x
        // 20000 palette picture is 400 million bytes stored but 1.2 billion as RGB, so it is
        // refused only here.
        if (std::int64_t{width_} * height_ * decoded_channels_ > decoded_limit_bytes) {
            return ConversionFailure{ConversionError::SourceTooLarge, {}};
        }
        decoded_.resize(std::size_t{width_} * decoded_channels_);
        return std::nullopt;
    }

    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    PixelLayout layout() const override { return {grey_ ? Channels::Grey : Channels::Rgb, 8}; }

    std::optional<ConversionFailure> read(std::uint8_t* out, std::uint32_t count) override {
        const std::size_t stride = row_bytes();
        for (std::uint32_t i = 0; i < count; ++i) {
            if (next_row_ >= height_) return ConversionFailure{ConversionError::DecodeFailed, {}};
            const std::uint8_t* row = nullptr;
            if (interlaced_) {
                if (whole_.empty() && !read_whole()) return ConversionFailure{ConversionError::DecodeFailed, {}};
                row = whole_.data() + std::size_t{next_row_} * width_ * decoded_channels_;
            } else {
                if (!read_row(decoded_.data())) return ConversionFailure{ConversionError::DecodeFailed, {}};
                row = decoded_.data();
            }
            ++next_row_;
            if (!convert(row, out + std::size_t{i} * stride)) {
                return ConversionFailure{ConversionError::JpegCannotHoldTransparency, {}};
            }
        }
        return std::nullopt;
    }

    // libpng cannot rewind, so everything is set up again from the first byte; an interlaced
    // picture is decoded anew.
    std::optional<ConversionFailure> restart() override { return open(); }

private:
    void close() {
        if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
        png_ = nullptr;
        info_ = nullptr;
    }

    bool set_up() {
        // Each method that calls libpng sets its own jump point, since one left by a method that
        // has returned is no longer valid.
        if (setjmp(png_jmpbuf(png_))) return false;
        png_set_read_fn(png_, &cursor_, read_from);
        // The walk before decoding checked every length and every critical chunk's CRC
        // (find_data_fault), so libpng need not sum the image data again, on either pass;
        // an ancillary chunk whose CRC fails is dropped, as every reader does.
        png_set_crc_action(png_, PNG_CRC_QUIET_USE, PNG_CRC_DEFAULT);
        // Lifts libpng's own limit on each side, so that the byte limit below decides; the 0 on
        // the next line removes its limit on chunk memory.
        png_set_user_limits(png_, 0x7FFFFFFF, 0x7FFFFFFF);
        png_set_chunk_malloc_max(png_, 0);
        png_read_info(png_, info_);
        width_ = png_get_image_width(png_, info_);
        height_ = png_get_image_height(png_, info_);
        const int colour = png_get_color_type(png_, info_);
        const int depth = png_get_bit_depth(png_, info_);
        // Judged before libpng allocates anything for a row.
        const std::int64_t pixels = std::int64_t{width_} * height_;  // both below 2^31
        too_large_ = pixels > decoded_limit_bytes ||
                     pixels * png_get_channels(png_, info_) * (depth == 16 ? 2 : 1) > decoded_limit_bytes;
        if (too_large_) return true;
        deep_colour_ = depth == 16 && (colour & PNG_COLOR_MASK_COLOR);
        if (deep_colour_) return true;
        grey_ = !(colour & PNG_COLOR_MASK_COLOR);
        if (colour == PNG_COLOR_TYPE_PALETTE) {
            png_colorp palette = nullptr;
            int entries = 0;
            png_get_PLTE(png_, info_, &palette, &entries);
            // One entry such as (10, 10, 11) keeps the whole picture RGB, whether or not a pixel
            // uses it.
            grey_ = grey_palette_ == GreyPalette::BecomesGrey && palette != nullptr && std::all_of(palette, palette + entries, [](const png_color& c) {
                return c.red == c.green && c.green == c.blue;
            });
            // A grey palette is expanded to RGB too; convert() then keeps one of the three equal
            // samples.
            png_set_palette_to_rgb(png_);
        }
        if (grey_ && colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
        if (png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png_);
        // Scales with rounding instead of dropping the low byte: 0x00FF becomes 1, not 0.
        if (depth == 16) png_set_scale_16(png_);
        interlaced_ = png_set_interlace_handling(png_) > 1;
        // Must follow every transform above, so that the channel count read next includes the
        // expanded palette and any added alpha.
        png_read_update_info(png_, info_);
        decoded_channels_ = png_get_channels(png_, info_);
        return true;
    }

    bool read_row(std::uint8_t* row) {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_read_row(png_, row, nullptr);
        return true;
    }

    bool read_whole() {
        // Both vectors are sized before setjmp, so an error jump cannot cut across their
        // allocation.
        whole_.resize(std::size_t{width_} * height_ * decoded_channels_);
        rows_.resize(height_);
        for (std::uint32_t y = 0; y < height_; ++y) rows_[y] = whole_.data() + std::size_t{y} * width_ * decoded_channels_;
        if (setjmp(png_jmpbuf(png_))) return false;
        png_read_image(png_, rows_.data());
        return true;
    }

    // One decoded row (grey, grey+alpha, RGB or RGBA; RGB of a grey palette) into the
    // output layout; false at the first pixel that is not fully opaque.
    bool convert(const std::uint8_t* in, std::uint8_t* out) const {
        const std::size_t n = width_;
        const unsigned c = decoded_channels_;
        const bool alpha = c == 2 || c == 4;
        // Alpha comes last: RGBA has c = 4, so three samples are copied and in[3] is only tested.
        const unsigned colour = alpha ? c - 1 : c;
        for (std::size_t x = 0; x < n; ++x, in += c) {
            if (alpha && in[c - 1] != 0xFF) return false;
            if (grey_) {
                *out++ = in[0];
            } else {
                for (unsigned k = 0; k < colour; ++k) *out++ = in[k];
            }
        }
        return true;
    }

    std::span<const std::uint8_t> file_;
    GreyPalette grey_palette_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    Cursor cursor_;
    std::uint32_t width_ = 0, height_ = 0, next_row_ = 0;
    unsigned decoded_channels_ = 0;
    bool grey_ = false, deep_colour_ = false, interlaced_ = false, too_large_ = false;
    std::vector<std::uint8_t> decoded_;
    std::vector<std::uint8_t> whole_;
    std::vector<png_bytep> rows_;
};

}  // namespace

RowSourceResult png_rows_for_jpeg(std::span<const std::uint8_t> file, GreyPalette grey) {
    auto rows = std::make_unique<PngRows>(file, grey);
    // On failure `rows` is destroyed here, which frees the libpng structs; on success the size and
    // layout are already known to the caller.
    if (auto failure = rows->open()) return *failure;
    return std::unique_ptr<RowSource>(std::move(rows));
}

}  // namespace korvane
