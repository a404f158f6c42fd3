#include "core/codecs/png_inflate.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

namespace korvane {
namespace {

// libpng's sequential reader hands zlib at most this much of an IDAT chunk at a time
// (PNG_IDAT_READ_SIZE), and looks for the stream's end through a buffer of this size
// (PNG_INFLATE_BUF_SIZE). Where a damaged stream fails can depend on both.
constexpr std::size_t idat_piece = 8192;
constexpr std::size_t end_buffer = 1024;
// libpng inflates whatever follows the last row to the stream's end; a file of a few
// bytes whose stream goes on for gigabytes would take minutes. This reader stops (and
// fails) after the picture's own size and this much more.
constexpr std::size_t end_data_limit = std::size_t{64} << 20;

Bytef* zlib_input(const std::uint8_t* p) { return const_cast<Bytef*>(reinterpret_cast<const Bytef*>(p)); }

std::uint8_t paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Undoes a row's filter in place; `above` is the row above, unfiltered (zeros for the
// first row). False for a filter type PNG does not have.
template <unsigned Step>
bool unfilter_with(std::uint8_t type, std::uint8_t* row, const std::uint8_t* above, std::size_t n, unsigned step_at_run) {
    const std::size_t step = Step ? Step : step_at_run;
    const std::size_t lead = std::min(step, n);
    switch (type) {
        case 0: return true;
        case 1:
            for (std::size_t i = step; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - step]);
            return true;
        case 2:
            for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
            return true;
        case 3:
            for (std::size_t i = 0; i < lead; ++i) row[i] = static_cast<std::uint8_t>(row[i] + (above[i] >> 1));
            for (std::size_t i = step; i < n; ++i) {
                row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - step] + above[i]) >> 1));
            }
            return true;
        case 4:
            // With nothing to the left, Paeth predicts the byte above.
            for (std::size_t i = 0; i < lead; ++i) row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
            for (std::size_t i = step; i < n; ++i) {
                row[i] = static_cast<std::uint8_t>(row[i] + paeth(row[i - step], above[i], above[i - step]));
            }
            return true;
        default: return false;
    }
}

bool unfilter(std::uint8_t type, std::uint8_t* row, const std::uint8_t* above, std::size_t n, unsigned step) {
    switch (step) {
        case 1: return unfilter_with<1>(type, row, above, n, step);
        case 2: return unfilter_with<2>(type, row, above, n, step);
        case 3: return unfilter_with<3>(type, row, above, n, step);
        case 4: return unfilter_with<4>(type, row, above, n, step);
        default: return unfilter_with<0>(type, row, above, n, step);
    }
}

}  // namespace

PngRowInflater::PngRowInflater(std::span<const std::uint8_t> file, std::size_t row_bytes, unsigned pixel_bytes,
                               std::uint32_t height, PngChunkCursor cursor)
    : file_(file), row_bytes_(row_bytes), pixel_bytes_(std::max(1U, pixel_bytes)), height_(height), cursor_(cursor) {}

PngRowInflater::~PngRowInflater() {
    if (z_ready_) inflateEnd(&z_);
}

std::unique_ptr<PngRowInflater> PngRowInflater::start(std::span<const std::uint8_t> file, std::size_t first_idat,
                                                      std::size_t row_bytes, unsigned pixel_bytes,
                                                      std::uint32_t height) {
    PngChunkCursor cursor(file, first_idat);
    const auto first = cursor.next();
    if (!first || !first->is("IDAT") || first->length > max_png_length) return nullptr;
    if (row_bytes >= std::numeric_limits<std::size_t>::max() / 2) return nullptr;
    std::unique_ptr<PngRowInflater> reader(new PngRowInflater(file, row_bytes, pixel_bytes, height, cursor));
    reader->data_ = file.data() + first->data_offset();
    reader->chunk_left_ = first->length;
    // As libpng: the window size the stream's own header gives (windowBits 0).
    if (inflateInit2(&reader->z_, 0) != Z_OK) return nullptr;
    reader->z_ready_ = true;
    reader->above_.assign(row_bytes + 1, 0);
    return reader;
}

std::unique_ptr<PngRowInflater> PngRowInflater::copy() const {
    std::unique_ptr<PngRowInflater> c(new PngRowInflater(file_, row_bytes_, pixel_bytes_, height_, cursor_));
    c->data_ = data_;
    c->chunk_left_ = chunk_left_;
    c->ended_ = ended_;
    c->failed_ = failed_;
    c->row_ = row_;
    c->above_ = above_;
    if (z_ready_) {
        // inflateCopy takes its source as non-const but only reads it.
        if (inflateCopy(&c->z_, const_cast<z_stream*>(&z_)) != Z_OK) throw std::bad_alloc();
        c->z_ready_ = true;
    }
    return c;
}

void PngRowInflater::trust_check_value() {
    if (z_ready_) inflateValidate(&z_, 0);
}

// Gives zlib the next piece of image data, from the next IDAT chunk where the current one
// is used up; false where the chunks run out (a chunk of another type, or the file's end).
bool PngRowInflater::feed() {
    while (chunk_left_ == 0) {
        const auto chunk = cursor_.next();
        if (!chunk || !chunk->is("IDAT") || chunk->length > max_png_length) return false;
        data_ = file_.data() + chunk->data_offset();
        chunk_left_ = chunk->length;
    }
    // A chunk that runs past the end fails where libpng reads past it: at the first piece
    // the file cannot give whole.
    const std::size_t piece = std::min(chunk_left_, idat_piece);
    if (piece > static_cast<std::size_t>(file_.data() + file_.size() - data_)) return false;
    z_.next_in = zlib_input(data_);
    z_.avail_in = static_cast<uInt>(piece);
    data_ += piece;
    chunk_left_ -= piece;
    return true;
}

// Inflates exactly `size` bytes into `out`, as libpng's png_read_IDAT_data does for a row.
bool PngRowInflater::fill(std::uint8_t* out, std::size_t size) {
    if (ended_) return false;
    z_.next_out = out;
    std::size_t left = size;
    while (left > 0) {
        if (z_.avail_in == 0 && !feed()) return false;
        const auto piece = static_cast<uInt>(std::min<std::size_t>(left, std::numeric_limits<uInt>::max()));
        z_.avail_out = piece;
        const int status = inflate(&z_, Z_NO_FLUSH);
        left -= piece - z_.avail_out;
        z_.avail_out = 0;
        if (status == Z_STREAM_END) {
            ended_ = true;  // data after the end are ignored, as libpng ignores them
            break;
        }
        if (status != Z_OK) return false;
    }
    return left == 0;
}

// After the last row: libpng's png_read_finish_IDAT. Where the stream has not ended, it
// inflates on until zlib gives no more bytes; only running out of IDAT chunks fails.
bool PngRowInflater::end_checked() {
    // libpng then skips the rest of the current chunk and reads its CRC.
    const auto chunk_ends_in_file = [&] {
        return chunk_left_ + 4 <= static_cast<std::size_t>(file_.data() + file_.size() - data_);
    };
    if (ended_) return chunk_ends_in_file();
    const std::size_t limit = std::size_t{height_} * (row_bytes_ + 1) + end_data_limit;
    std::uint8_t sink[end_buffer];
    std::size_t extra = 0;
    do {
        if (z_.avail_in == 0 && !feed()) return false;
        z_.next_out = sink;
        z_.avail_out = sizeof sink;
        const int status = inflate(&z_, Z_NO_FLUSH);
        extra += sizeof sink - z_.avail_out;
        z_.avail_out = 0;
        if (status == Z_STREAM_END) {
            ended_ = true;
            break;
        }
        if (status != Z_OK) break;
        // A stream that goes on far past the picture is not inflated for ever.
        if (extra > limit) return false;
    } while (extra > 0);
    return chunk_ends_in_file();
}

const std::uint8_t* PngRowInflater::next_row() {
    if (failed_ || row_ >= height_) return nullptr;
    if (current_.size() != row_bytes_ + 1) current_.assign(row_bytes_ + 1, 0);
    failed_ = !fill(current_.data(), current_.size()) ||
              !unfilter(current_[0], current_.data() + 1, above_.data() + 1, row_bytes_, pixel_bytes_);
    if (failed_) return nullptr;
    std::swap(current_, above_);
    ++row_;
    if (row_ == height_ && !end_checked()) {
        failed_ = true;
        return nullptr;
    }
    return above_.data() + 1;
}

}  // namespace korvane
