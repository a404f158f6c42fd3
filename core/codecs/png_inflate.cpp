#include "core/codecs/png_inflate.hpp"

#include <algorithm>
#include <cstring>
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

PngRowInflater::PngRowInflater(std::shared_ptr<SharedSource> file, std::size_t row_bytes, unsigned pixel_bytes,
                               std::uint32_t height)
    : file_(std::move(file)), row_bytes_(row_bytes), pixel_bytes_(std::max(1U, pixel_bytes)), height_(height) {}

PngRowInflater::~PngRowInflater() {
    if (z_ready_) inflateEnd(&z_);
}

std::unique_ptr<PngRowInflater> PngRowInflater::start(std::shared_ptr<SharedSource> file, std::uint64_t first_idat,
                                                      std::size_t row_bytes, unsigned pixel_bytes,
                                                      std::uint32_t height) {
    if (!file || row_bytes >= std::numeric_limits<std::size_t>::max() / 2) return nullptr;
    std::unique_ptr<PngRowInflater> reader(new PngRowInflater(std::move(file), row_bytes, pixel_bytes, height));
    reader->next_chunk_ = first_idat;
    if (!reader->next_chunk()) return nullptr;
    // As libpng: the window size the stream's own header gives (windowBits 0).
    if (inflateInit2(&reader->z_, 0) != Z_OK) return nullptr;
    reader->z_ready_ = true;
    reader->above_.assign(row_bytes + 1, 0);
    return reader;
}

std::unique_ptr<PngRowInflater> PngRowInflater::copy() const {
    std::unique_ptr<PngRowInflater> c(new PngRowInflater(file_, row_bytes_, pixel_bytes_, height_));
    c->next_chunk_ = next_chunk_;
    c->chunk_whole_ = chunk_whole_;
    c->data_at_ = data_at_;
    c->chunk_left_ = chunk_left_;
    c->ended_ = ended_;
    c->failed_ = failed_;
    c->row_ = row_;
    c->above_ = above_;
    if (z_ready_) {
        // inflateCopy takes its source as non-const but only reads it.
        if (inflateCopy(&c->z_, const_cast<z_stream*>(&z_)) != Z_OK) throw std::bad_alloc();
        c->z_ready_ = true;
        // What zlib has not yet taken of the current piece goes with it.
        c->piece_.assign(z_.next_in, z_.next_in + z_.avail_in);
        c->z_.next_in = c->piece_.data();
    }
    return c;
}

void PngRowInflater::trust_check_value() {
    if (z_ready_) inflateValidate(&z_, 0);
}

// Steps to the chunk whose frame starts at next_chunk_, which must be an IDAT chunk;
// false where it is not, or where the file ends before its length and type or the chunk
// before it did not end within the file.
bool PngRowInflater::next_chunk() {
    std::uint8_t frame[8];
    if (!chunk_whole_ || !file_->read(next_chunk_, frame)) return false;
    const std::uint32_t length = (std::uint32_t{frame[0]} << 24) | (std::uint32_t{frame[1]} << 16) |
                                 (std::uint32_t{frame[2]} << 8) | frame[3];
    if (std::memcmp(frame + 4, "IDAT", 4) != 0 || length > max_png_length) return false;
    data_at_ = next_chunk_ + 8;
    chunk_left_ = length;
    next_chunk_ = data_at_ + length + 4;
    chunk_whole_ = next_chunk_ <= file_->size();
    return true;
}

// Gives zlib the next piece of image data, from the next IDAT chunk where the current one
// is used up; false where the chunks run out (a chunk of another type, or the file's end).
bool PngRowInflater::feed() {
    while (chunk_left_ == 0) {
        if (!next_chunk()) return false;
    }
    // A chunk that runs past the end fails where libpng reads past it: at the first piece
    // the file cannot give whole.
    const std::size_t piece = std::min(chunk_left_, idat_piece);
    piece_.resize(piece);
    if (!file_->read(data_at_, piece_)) return false;
    z_.next_in = zlib_input(piece_.data());
    z_.avail_in = static_cast<uInt>(piece);
    data_at_ += piece;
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
    const auto chunk_ends_in_file = [&] { return data_at_ + chunk_left_ + 4 <= file_->size(); };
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
