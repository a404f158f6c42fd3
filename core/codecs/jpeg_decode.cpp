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
#include "core/codecs/source_reading.hpp"

namespace korvane {
namespace {

// libjpeg's source: the file read a piece at a time. At the end of the file, as libjpeg's
// own sources do, an EOI stands in for the missing bytes.
struct FileInput {
    jpeg_source_mgr manager;  // first, as above
    SharedSource* file = nullptr;
    std::uint64_t at = 0;  // the offset of the next piece
    std::vector<JOCTET> buffer;
};

constexpr std::size_t input_piece = std::size_t{64} << 10;
constexpr JOCTET fake_end[2] = {0xFF, JPEG_EOI};

void start_input(j_decompress_ptr) {}

boolean fill_input(j_decompress_ptr d) {
    auto& in = *reinterpret_cast<FileInput*>(d->src);
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(input_piece, in.file->size() - in.at));
    in.buffer.resize(length);
    if (length > 0 && !in.file->read(in.at, in.buffer)) {
        // Bytes that are there but cannot be read are no end of the file.
        d->err->msg_code = JERR_FILE_READ;
        d->err->error_exit(reinterpret_cast<j_common_ptr>(d));
    }
    if (length == 0) {
        in.manager.next_input_byte = fake_end;
        in.manager.bytes_in_buffer = sizeof fake_end;
        in.at = in.file->size();
        return TRUE;
    }
    in.at += length;
    in.manager.next_input_byte = in.buffer.data();
    in.manager.bytes_in_buffer = length;
    return TRUE;
}

void skip_input(j_decompress_ptr d, long count) {
    if (count <= 0) return;
    auto& in = *reinterpret_cast<FileInput*>(d->src);
    const auto n = static_cast<std::uint64_t>(count);
    if (n <= in.manager.bytes_in_buffer) {
        in.manager.next_input_byte += n;
        in.manager.bytes_in_buffer -= static_cast<std::size_t>(n);
        return;
    }
    in.at = std::min(in.file->size(), in.at + (n - in.manager.bytes_in_buffer));
    in.manager.bytes_in_buffer = 0;
}

void end_input(j_decompress_ptr) {}

class JpegRows final : public RowSource {
public:
    JpegRows(ByteSource& file, const RowLimits& limits) : file_(file), limits_(limits) {
        input_.file = &file_;
        input_.manager.init_source = start_input;
        input_.manager.fill_input_buffer = fill_input;
        input_.manager.skip_input_data = skip_input;
        input_.manager.resync_to_restart = jpeg_resync_to_restart;
        input_.manager.term_source = end_input;
        d_.err = jumping_error_manager(error_);
        // Making the object allocates, and short of memory libjpeg jumps: the jump must
        // have somewhere to land before it.
        if (setjmp(error_.jump)) {
            not_made_ = true;
            return;
        }
        jpeg_create_decompress(&d_);
    }
    ~JpegRows() override { jpeg_destroy_decompress(&d_); }
    JpegRows(const JpegRows&) = delete;
    JpegRows& operator=(const JpegRows&) = delete;

    // Reads the header and starts the decompressor; false where libjpeg gave up.
    bool start() {
        if (not_made_ || setjmp(error_.jump)) return false;
        input_.at = 0;
        input_.manager.bytes_in_buffer = 0;
        input_.manager.next_input_byte = nullptr;
        d_.src = &input_.manager;
        jpeg_read_header(&d_, TRUE);
        cmyk_ = d_.jpeg_color_space == JCS_CMYK || d_.jpeg_color_space == JCS_YCCK;
        const bool grey_as_rgb = d_.num_components == 1 && limits_.grey_as_rgb;
        too_large_ = std::int64_t{d_.image_width} * d_.image_height * (grey_as_rgb ? 3 : d_.num_components) >
                     decoded_limit_bytes;
        if ((cmyk_ && !limits_.cmyk) || too_large_) return true;
        d_.out_color_space = cmyk_ ? JCS_CMYK : d_.num_components == 1 && !grey_as_rgb ? JCS_GRAYSCALE : JCS_RGB;
        // Adobe's inverted form is the rows' own; ink amounts without the marker are turned to it.
        invert_ = cmyk_ && !d_.saw_Adobe_marker;
        jpeg_start_decompress(&d_);
        return true;
    }
    bool refused_cmyk() const { return cmyk_ && !limits_.cmyk; }
    bool too_large() const { return too_large_; }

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
            if (d_.output_scanline >= d_.output_height) return false;
            i += jpeg_read_scanlines(&d_, &row, 1);
        }
        return true;
    }

    SharedSource file_;
    FileInput input_;
    RowLimits limits_;
    jpeg_decompress_struct d_{};
    JpegErrorExit error_{};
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

RowSourceResult jpeg_rows(std::span<const std::uint8_t> file, const RowLimits& limits) {
    return with_source(std::make_unique<SpanSource>(file), [&](ByteSource& source) { return jpeg_rows(source, limits); });
}

}  // namespace korvane
