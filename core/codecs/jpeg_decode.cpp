// A JPEG read row by row with libjpeg-turbo, from its file a piece at a time.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "core/codecs/decoders.hpp"
#include "core/codecs/jpeg_error_exit.hpp"
#include "core/codecs/jpeg_file_input.hpp"
#include "core/codecs/source_reading.hpp"

namespace korvane {
namespace {


// Holds one libjpeg decompressor from construction to destruction. The constructor, start() and
// read_rows() each call setjmp anew, because a jump buffer is good only while the function that
// set it is still running.
class JpegRows final : public RowSource {
public:
    JpegRows(ByteSource& file, const RowLimits& limits) : file_(file), limits_(limits) {
        d_.err = jumping_error_manager(error_);
        // Making the object allocates, and short of memory libjpeg jumps: the jump must
        // have somewhere to land before it.
        if (setjmp(error_.jump)) {
            not_made_ = true;
            return;
        }
        jpeg_create_decompress(&d_);
    }
    // Runs too when the creation was cut short: jpeg_destroy_decompress frees nothing where no
    // memory manager was made.
    ~JpegRows() override { jpeg_destroy_decompress(&d_); }
    JpegRows(const JpegRows&) = delete;
    JpegRows& operator=(const JpegRows&) = delete;

    // Reads the header and starts the decompressor; false where libjpeg gave up.
    bool start() {
        if (not_made_ || setjmp(error_.jump)) return false;
        read_jpeg_from(d_, input_, file_);
        jpeg_read_header(&d_, TRUE);
        cmyk_ = d_.jpeg_color_space == JCS_CMYK || d_.jpeg_color_space == JCS_YCCK;
        const bool grey_as_rgb = d_.num_components == 1 && limits_.grey_as_rgb;
        // Counted in the channels that come out: 1000 x 1000 grey is 1,000,000 bytes, or 3,000,000
        // with grey_as_rgb. The 64-bit first factor keeps the product from overflowing.
        too_large_ = std::int64_t{d_.image_width} * d_.image_height * (grey_as_rgb ? 3 : d_.num_components) >
                     decoded_limit_bytes;
        // True although nothing is started: jpeg_rows() then asks refused_cmyk() and too_large()
        // for the reason, where false would mean DecodeFailed.
        if ((cmyk_ && !limits_.cmyk) || too_large_) return true;
        // Set between header and start, since jpeg_read_header fills in a default and
        // jpeg_start_decompress acts on it.
        d_.out_color_space = cmyk_ ? JCS_CMYK : d_.num_components == 1 && !grey_as_rgb ? JCS_GRAYSCALE : JCS_RGB;
        // Adobe's inverted form is the rows' own; ink amounts without the marker are turned to it.
        invert_ = cmyk_ && !d_.saw_Adobe_marker;
        jpeg_start_decompress(&d_);
        return true;
    }
    bool refused_cmyk() const { return cmyk_ && !limits_.cmyk; }
    bool too_large() const { return too_large_; }

    // libjpeg works out the output size in jpeg_start_decompress, so width() and height() hold
    // only after a start() that got that far.
    std::uint32_t width() const override { return d_.output_width; }
    std::uint32_t height() const override { return d_.output_height; }
    PixelLayout layout() const override {
        return {d_.out_color_space == JCS_GRAYSCALE ? Channels::Grey
                : d_.out_color_space == JCS_CMYK    ? Channels::Cmyk
                                                    : Channels::Rgb,
                8};
    }

    std::optional<ConversionFailure> read(std::uint8_t* out, std::uint32_t count) override {
        if (!read_rows(out, count)) return ConversionFailure{ConversionError::DecodeFailed, {}};
        if (invert_) {
            for (std::size_t i = 0, n = std::size_t{count} * row_bytes(); i < n; ++i) out[i] = static_cast<std::uint8_t>(~out[i]);
        }
        return std::nullopt;
    }

    std::optional<ConversionFailure> restart() override {
        // Drops the picture's state but keeps the decompressor, so start() can read the header
        // again with the same object.
        jpeg_abort_decompress(&d_);
        if (!start()) return ConversionFailure{ConversionError::DecodeFailed, {}};
        return std::nullopt;
    }

private:
    bool read_rows(std::uint8_t* out, std::uint32_t count) {
        if (setjmp(error_.jump)) return false;
        const std::size_t stride = row_bytes();
        for (std::uint32_t i = 0; i < count;) {
            JSAMPROW row = out + std::size_t{i} * stride;
            // Past the last row jpeg_read_scanlines returns 0, and the loop would never end;
            // asking for too many rows fails here instead.
            if (d_.output_scanline >= d_.output_height) return false;
            i += jpeg_read_scanlines(&d_, &row, 1);
        }
        return true;
    }

    SharedSource file_;
    JpegFileInput input_;
    RowLimits limits_;
    jpeg_decompress_struct d_{};
    JpegErrorExit error_{};
    // start() checks this first, so a decompressor that was never made is not used.
    bool not_made_ = false;
    bool cmyk_ = false, invert_ = false;
    bool too_large_ = false;
};

}  // namespace

RowSourceResult jpeg_rows(ByteSource& file, const RowLimits& limits) {
    auto rows = std::make_unique<JpegRows>(file, limits);
    if (!rows->start()) return ConversionFailure{ConversionError::DecodeFailed, {}};
    if (rows->refused_cmyk()) return ConversionFailure{ConversionError::PngCannotHoldCmyk, {}};
    if (rows->too_large()) return ConversionFailure{ConversionError::SourceTooLarge, {}};
    return std::unique_ptr<RowSource>(std::move(rows));
}

// The rows go on reading after this returns, so the source is made on the heap and handed to
// with_source, not kept on this stack.
RowSourceResult jpeg_rows(std::span<const std::uint8_t> file, const RowLimits& limits) {
    return with_source(std::make_unique<SpanSource>(file), [&](ByteSource& source) { return jpeg_rows(source, limits); });
}

}  // namespace korvane
