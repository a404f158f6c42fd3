/*
 * Feeds libjpeg through callbacks: when the decoder has used up its bytes, the next piece replaces
 * the last in `buffer`. Filling and skipping share `at`, the offset just past the buffered bytes.
 * Filling returns TRUE or leaves through the error exit, so decoding never suspends for input.
 */
#include "core/codecs/jpeg_file_input.hpp"

#include <algorithm>

#include <jerror.h>

namespace korvane {
namespace {

constexpr std::size_t input_piece = std::size_t{64} << 10;
constexpr JOCTET fake_end[2] = {0xFF, JPEG_EOI};

void start_input(j_decompress_ptr) {}

boolean fill_input(j_decompress_ptr d) {
    auto& in = *reinterpret_cast<JpegFileInput*>(d->src);
    // `at` never passes the size, so the subtraction cannot wrap: 100000 bytes come as 65536,
    // 34464, then 0.
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(input_piece, in.file->size() - in.at));
    in.buffer.resize(length);
    if (length > 0 && !in.file->read(in.at, in.buffer)) {
        // Bytes that are there but cannot be read are no end of the file.
        d->err->msg_code = JERR_FILE_READ;
        // Must not return, or the unread buffer would be decoded as data.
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
    auto& in = *reinterpret_cast<JpegFileInput*>(d->src);
    const auto n = static_cast<std::uint64_t>(count);
    // Within the buffer only the pointer moves, and `at` stays.
    if (n <= in.manager.bytes_in_buffer) {
        in.manager.next_input_byte += n;
        in.manager.bytes_in_buffer -= static_cast<std::size_t>(n);
        return;
    }
    in.at = std::min(in.file->size(), in.at + (n - in.manager.bytes_in_buffer));
    in.manager.bytes_in_buffer = 0;
}

void end_input(j_decompress_ptr) {}

}  // namespace

void read_jpeg_from(jpeg_decompress_struct& d, JpegFileInput& input, SharedSource& file) {
    input.file = &file;
    input.at = 0;
    input.manager.init_source = start_input;
    input.manager.fill_input_buffer = fill_input;
    input.manager.skip_input_data = skip_input;
    input.manager.resync_to_restart = jpeg_resync_to_restart;
    input.manager.term_source = end_input;
    // Zero bytes make libjpeg's first read call fill_input.
    input.manager.bytes_in_buffer = 0;
    input.manager.next_input_byte = nullptr;
    d.src = &input.manager;
}

}  // namespace korvane
