// A PNG read row by row, turned into what a JPEG can hold: libpng reads the chunks before
// the image data, and the image data where the engine's own reader (PngRowInflater) does
// not take them.
#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

#include "core/codecs/decoders.hpp"
#include "core/codecs/png_inflate.hpp"
#include "core/codecs/source_reading.hpp"

namespace korvane {
namespace {

void read_from(png_structp png, png_bytep out, png_size_t count) {
    auto& reader = *static_cast<SequentialReader*>(png_get_io_ptr(png));
    if (!reader.read(std::span(out, count))) png_error(png, "read past the end");
}

[[noreturn]] void jump_out(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void stay_quiet(png_structp, png_const_charp) {}

// The most the kept strip starts take (PngRowInflater::copy_bytes each): where a start at
// every strip would take more, one is kept every few strips, and a strip's reader
// inflates from the one before it.
constexpr std::size_t strip_start_budget = std::size_t{16} << 20;

// The own reader's rows (grey, grey and alpha, RGB or RGBA, 8 bits) as the target's: as
// stored where it keeps alpha (a colour key never comes here then), else the alpha
// channel, or a colour key (tRNS, compared as libpng compares it: its low byte),
// checked and dropped.
struct OwnConversion {
    std::size_t width = 0;
    unsigned channels = 0;  // of the stored row
    bool keep_alpha = false;
    bool keyed = false;
    std::array<std::uint8_t, 3> key{};  // grey: key[0]

    // False at the first pixel that is not fully opaque.
    bool operator()(const std::uint8_t* in, std::uint8_t* out) const {
        if (keep_alpha) {
            std::memcpy(out, in, width * channels);
            return true;
        }
        switch (channels) {
            case 1:
                if (keyed && std::memchr(in, key[0], width) != nullptr) return false;
                std::memcpy(out, in, width);
                return true;
            case 3:
                if (keyed) {
                    for (std::size_t x = 0; x < width; ++x) {
                        if (in[3 * x] == key[0] && in[3 * x + 1] == key[1] && in[3 * x + 2] == key[2]) return false;
                    }
                }
                std::memcpy(out, in, 3 * width);
                return true;
            case 2:
                for (std::size_t x = 0; x < width; ++x, in += 2) {
                    if (in[1] != 0xFF) return false;
                    *out++ = in[0];
                }
                return true;
            case 4:
                for (std::size_t x = 0; x < width; ++x, in += 4) {
                    if (in[3] != 0xFF) return false;
                    *out++ = in[0], *out++ = in[1], *out++ = in[2];
                }
                return true;
            default: return false;
        }
    }
};

// A strip of rows read again from a start the first read kept, on a thread of its own.
class OwnStrip final : public RowSource {
public:
    OwnStrip(std::shared_ptr<const PngRowInflater> start, std::uint32_t skip, std::uint32_t width, std::uint32_t count,
             PixelLayout layout, const OwnConversion& conversion)
        : start_(std::move(start)), skip_(skip), to_skip_(skip), width_(width), count_(count), layout_(layout),
          conversion_(conversion), reader_(fresh()) {}

    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return count_; }
    PixelLayout layout() const override { return layout_; }

    std::optional<ConversionFailure> read(std::uint8_t* out, std::uint32_t count) override {
        // The rows between the kept start and the strip's first are inflated, not kept.
        for (; to_skip_ > 0; --to_skip_) {
            if (!reader_->next_row()) return ConversionFailure{ConversionError::DecodeFailed, {}};
        }
        const std::size_t stride = row_bytes();
        for (std::uint32_t i = 0; i < count; ++i) {
            if (next_ >= count_) return ConversionFailure{ConversionError::DecodeFailed, {}};
            const std::uint8_t* row = reader_->next_row();
            if (!row) return ConversionFailure{ConversionError::DecodeFailed, {}};
            ++next_;
            if (!conversion_(row, out + std::size_t{i} * stride)) {
                return ConversionFailure{ConversionError::JpegCannotHoldTransparency, {}};
            }
        }
        return std::nullopt;
    }

    std::optional<ConversionFailure> restart() override {
        reader_ = fresh();
        to_skip_ = skip_;
        next_ = 0;
        return std::nullopt;
    }

private:
    // The first read went through these data to their end and checked them.
    std::unique_ptr<PngRowInflater> fresh() const {
        auto reader = start_->copy();
        reader->trust_check_value();
        return reader;
    }

    std::shared_ptr<const PngRowInflater> start_;
    std::uint32_t skip_, to_skip_, width_, count_;
    PixelLayout layout_;
    OwnConversion conversion_;
    std::unique_ptr<PngRowInflater> reader_;
    std::uint32_t next_ = 0;
};

class PngRows final : public RowSource {
public:
    PngRows(ByteSource& file, const RowLimits& limits, PngRowReader reader)
        : file_(std::make_shared<SharedSource>(file)), limits_(limits), reader_(reader), cursor_(*file_) {}
    ~PngRows() override { close(); }
    PngRows(const PngRows&) = delete;
    PngRows& operator=(const PngRows&) = delete;

    // Opens the file and sets libpng up; the failure where the header refuses a JPEG.
    std::optional<ConversionFailure> open() {
        close();
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_out, stay_quiet);
        if (!png_) return ConversionFailure{ConversionError::DecodeFailed, {}};
        info_ = png_create_info_struct(png_);
        if (!info_) return ConversionFailure{ConversionError::DecodeFailed, {}};
        cursor_ = SequentialReader(*file_);
        next_row_ = 0;
        whole_.clear();
        own_ = false;
        inflater_.reset();
        strip_rows_ = 0;
        starts_.clear();
        if (!set_up()) return ConversionFailure{ConversionError::DecodeFailed, {}};
        if (too_large_) return ConversionFailure{ConversionError::SourceTooLarge, {}};
        if (std::int64_t{width_} * height_ * decoded_channels_ * (bits_ / 8) > decoded_limit_bytes) {
            return ConversionFailure{ConversionError::SourceTooLarge, {}};
        }
        if (own_) {
            // libpng stopped just past the first IDAT chunk's length and type.
            inflater_ = PngRowInflater::start(file_, cursor_.position() - 8, std::size_t{width_} * decoded_channels_,
                                              decoded_channels_, height_);
            if (!inflater_) return ConversionFailure{ConversionError::DecodeFailed, {}};
            return std::nullopt;
        }
        decoded_.resize(decoded_row_bytes());
        return std::nullopt;
    }

    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    PixelLayout layout() const override {
        if (alpha_) return {grey_ ? Channels::GreyAlpha : Channels::Rgba, bits_};
        return {grey_ ? Channels::Grey : Channels::Rgb, bits_};
    }

    std::optional<ConversionFailure> read(std::uint8_t* out, std::uint32_t count) override {
        const std::size_t stride = row_bytes();
        if (own_) return read_own(out, count);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (next_row_ >= height_) return ConversionFailure{ConversionError::DecodeFailed, {}};
            const std::uint8_t* row = nullptr;
            if (interlaced_) {
                if (whole_.empty() && !read_whole()) return ConversionFailure{ConversionError::DecodeFailed, {}};
                row = whole_.data() + std::size_t{next_row_} * decoded_row_bytes();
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

    std::optional<ConversionFailure> restart() override { return open(); }

    bool keep_strip_starts(std::uint32_t strip_rows) override {
        if (!own_ || next_row_ != 0 || strip_rows == 0) return false;
        const std::size_t strips = (std::size_t{height_} + strip_rows - 1) / strip_rows;
        const std::size_t each = PngRowInflater::copy_bytes(std::size_t{width_} * decoded_channels_);
        const std::size_t step = std::max<std::size_t>(1, (strips * each + strip_start_budget - 1) / strip_start_budget);
        strip_rows_ = strip_rows;
        start_every_ = static_cast<std::uint32_t>(std::min<std::size_t>(strip_rows * step, height_));
        starts_.assign((std::size_t{height_} + start_every_ - 1) / start_every_, nullptr);
        return true;
    }

    std::unique_ptr<RowSource> strip(std::uint32_t first_row, std::uint32_t count) override {
        if (strip_rows_ == 0 || next_row_ != height_ || first_row % strip_rows_ != 0 || count == 0 ||
            count > height_ - std::min(first_row, height_)) {
            return nullptr;
        }
        const std::size_t k = first_row / start_every_;
        if (k >= starts_.size() || !starts_[k]) return nullptr;
        return std::make_unique<OwnStrip>(starts_[k], static_cast<std::uint32_t>(first_row - k * start_every_), width_,
                                          count, layout(), conversion_);
    }

private:
    void close() {
        if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
        png_ = nullptr;
        info_ = nullptr;
    }

    std::optional<ConversionFailure> read_own(std::uint8_t* out, std::uint32_t count) {
        const std::size_t stride = row_bytes();
        for (std::uint32_t i = 0; i < count; ++i) {
            if (next_row_ >= height_) return ConversionFailure{ConversionError::DecodeFailed, {}};
            if (strip_rows_ != 0 && next_row_ % start_every_ == 0) starts_[next_row_ / start_every_] = inflater_->copy();
            const std::uint8_t* row = inflater_->next_row();
            if (!row) return ConversionFailure{ConversionError::DecodeFailed, {}};
            ++next_row_;
            if (!conversion_(row, out + std::size_t{i} * stride)) {
                return ConversionFailure{ConversionError::JpegCannotHoldTransparency, {}};
            }
        }
        return std::nullopt;
    }

    bool set_up() {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_set_read_fn(png_, &cursor_, read_from);
        // The walk before decoding checked every length and every critical chunk's CRC
        // (find_data_fault), so libpng need not sum the image data again, on either pass;
        // an ancillary chunk whose CRC fails is dropped, as every reader does.
        png_set_crc_action(png_, PNG_CRC_QUIET_USE, PNG_CRC_DEFAULT);
        png_set_user_limits(png_, 0x7FFFFFFF, 0x7FFFFFFF);
        png_set_chunk_malloc_max(png_, 0);
        // The pixels need IHDR, PLTE, tRNS and IDAT; the profiles are the engine's own
        // reading. So libpng skips every other chunk, and never inflates a text chunk or
        // an ICC profile of whatever size it claims.
        png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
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
        grey_ = !(colour & PNG_COLOR_MASK_COLOR);
        const bool keyed = !(colour & PNG_COLOR_MASK_ALPHA) && png_get_valid(png_, info_, PNG_INFO_tRNS);
        bits_ = depth == 16 && limits_.sixteen_bits ? 16 : 8;
        if (reader_ == PngRowReader::Own && depth == 8 && colour != PNG_COLOR_TYPE_PALETTE &&
            png_get_interlace_type(png_, info_) == PNG_INTERLACE_NONE && !(limits_.alpha && keyed) &&
            !(grey_ && limits_.grey_as_rgb)) {
            own_ = true;
            decoded_channels_ = png_get_channels(png_, info_);
            alpha_ = limits_.alpha && (colour & PNG_COLOR_MASK_ALPHA);
            conversion_ = OwnConversion{width_, decoded_channels_, alpha_, false, {}};
            // libpng keeps a tRNS chunk of a picture with an alpha channel only as a warning.
            png_color_16p key = nullptr;
            if (!(colour & PNG_COLOR_MASK_ALPHA) && png_get_valid(png_, info_, PNG_INFO_tRNS) &&
                png_get_tRNS(png_, info_, nullptr, nullptr, &key) && key) {
                conversion_.keyed = true;
                if (grey_) {
                    conversion_.key[0] = static_cast<std::uint8_t>(key->gray & 0xFF);
                } else {
                    conversion_.key = {static_cast<std::uint8_t>(key->red & 0xFF), static_cast<std::uint8_t>(key->green & 0xFF),
                                       static_cast<std::uint8_t>(key->blue & 0xFF)};
                }
            }
            return true;
        }
        if (colour == PNG_COLOR_TYPE_PALETTE) {
            png_colorp palette = nullptr;
            int entries = 0;
            png_get_PLTE(png_, info_, &palette, &entries);
            grey_ = !limits_.grey_as_rgb && palette != nullptr && std::all_of(palette, palette + entries, [](const png_color& c) {
                return c.red == c.green && c.green == c.blue;
            });
            png_set_palette_to_rgb(png_);
        }
        if (grey_ && colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
        if (png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png_);
        if (depth == 16 && bits_ == 8) png_set_scale_16(png_);
        if (grey_ && limits_.grey_as_rgb) {
            png_set_gray_to_rgb(png_);
            grey_ = false;
        }
        interlaced_ = png_set_interlace_handling(png_) > 1;
        png_read_update_info(png_, info_);
        decoded_channels_ = png_get_channels(png_, info_);
        alpha_ = limits_.alpha && (decoded_channels_ == 2 || decoded_channels_ == 4);
        return true;
    }

    bool read_row(std::uint8_t* row) {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_read_row(png_, row, nullptr);
        return true;
    }

    std::size_t decoded_row_bytes() const { return std::size_t{width_} * decoded_channels_ * (bits_ / 8); }

    bool read_whole() {
        whole_.resize(decoded_row_bytes() * height_);
        rows_.resize(height_);
        for (std::uint32_t y = 0; y < height_; ++y) rows_[y] = whole_.data() + std::size_t{y} * decoded_row_bytes();
        if (setjmp(png_jmpbuf(png_))) return false;
        png_read_image(png_, rows_.data());
        return true;
    }

    // One decoded row (grey, grey+alpha, RGB or RGBA, of 8 or 16 bits; RGB of a grey
    // palette) into the output layout; false at the first pixel that is not fully opaque
    // where the alpha channel is dropped.
    bool convert(const std::uint8_t* in, std::uint8_t* out) const {
        const std::size_t n = width_;
        const unsigned c = decoded_channels_;
        const std::size_t b = bits_ / 8;
        const bool alpha = c == 2 || c == 4;
        const unsigned colour = alpha ? c - 1 : c;
        const unsigned kept = grey_ ? 1 : colour;
        for (std::size_t x = 0; x < n; ++x, in += c * b) {
            if (alpha && !alpha_) {
                const std::uint8_t* a = in + (c - 1) * b;
                if (a[0] != 0xFF || a[b - 1] != 0xFF) return false;
            }
            std::memcpy(out, in, kept * b);
            out += kept * b;
            if (alpha_) {
                std::memcpy(out, in + (c - 1) * b, b);
                out += b;
            }
        }
        return true;
    }

    std::shared_ptr<SharedSource> file_;
    RowLimits limits_;
    PngRowReader reader_;
    bool own_ = false;  // the own reader reads the image data
    std::unique_ptr<PngRowInflater> inflater_;
    OwnConversion conversion_;
    // While strip starts are kept: the strips' rows, and a start every start_every_ rows.
    std::uint32_t strip_rows_ = 0, start_every_ = 1;
    std::vector<std::shared_ptr<const PngRowInflater>> starts_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    SequentialReader cursor_;
    std::uint32_t width_ = 0, height_ = 0, next_row_ = 0;
    unsigned decoded_channels_ = 0;
    bool grey_ = false, alpha_ = false, interlaced_ = false, too_large_ = false;
    int bits_ = 8;
    std::vector<std::uint8_t> decoded_;
    std::vector<std::uint8_t> whole_;
    std::vector<png_bytep> rows_;
};

}  // namespace

RowSourceResult png_rows(ByteSource& file, const RowLimits& limits, PngRowReader reader) {
    auto rows = std::make_unique<PngRows>(file, limits, reader);
    if (auto failure = rows->open()) return *failure;
    return std::unique_ptr<RowSource>(std::move(rows));
}

RowSourceResult png_rows(std::span<const std::uint8_t> file, const RowLimits& limits, PngRowReader reader) {
    return with_source(std::make_unique<SpanSource>(file),
                       [&](ByteSource& source) { return png_rows(source, limits, reader); });
}

}  // namespace korvane
