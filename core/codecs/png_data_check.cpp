// A PNG's image data inflated to the end of their zlib stream to see whether they decode.
#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <vector>

#include <zlib.h>

#include "core/codecs/image_data_checks.hpp"
#include "core/formats/byte_order.hpp"
#include "core/formats/file_pieces.hpp"
#include "core/formats/png_chunks.hpp"

namespace korvane {
namespace {

constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();
// As the engine's own row reader: data after the last row are inflated (their Adler-32
// covers them) up to the picture's own size and this much more.
constexpr std::uint64_t extra_data_limit = std::uint64_t{64} << 20;

std::uint64_t times(std::uint64_t a, std::uint64_t b) { return b != 0 && a > saturated / b ? saturated : a * b; }
std::uint64_t plus(std::uint64_t a, std::uint64_t b) { return a > saturated - b ? saturated : a + b; }

// The rows a PNG's image data hold, as (bytes of a row with its filter byte, rows): one
// entry, or Adam7's seven passes (an empty pass has no rows at all).
struct Pass {
    std::uint64_t row_bytes = 0;
    std::uint64_t rows = 0;
};

std::vector<Pass> passes_of(std::uint32_t width, std::uint32_t height, unsigned bits_per_pixel, bool interlaced) {
    const auto row_bytes = [bits_per_pixel](std::uint64_t pixels) {
        return 1 + (times(pixels, bits_per_pixel) + 7) / 8;
    };
    if (!interlaced) return {{row_bytes(width), height}};
    constexpr std::array<std::array<std::uint32_t, 4>, 7> adam7{{
        {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
    std::vector<Pass> passes;
    for (const auto& [x0, y0, dx, dy] : adam7) {
        const std::uint64_t w = width > x0 ? (std::uint64_t{width} - x0 + dx - 1) / dx : 0;
        const std::uint64_t h = height > y0 ? (std::uint64_t{height} - y0 + dy - 1) / dy : 0;
        if (w > 0 && h > 0) passes.push_back({row_bytes(w), h});
    }
    return passes;
}

unsigned channels_of(std::uint8_t colour_type) {
    switch (colour_type) {
        case 0: return 1;
        case 2: return 3;
        case 3: return 1;
        case 4: return 2;
        case 6: return 4;
        default: return 0;
    }
}

// Follows the inflated bytes through the rows and checks each row's filter type.
class RowWalk {
public:
    explicit RowWalk(std::vector<Pass> passes) : passes_(std::move(passes)) {}

    // False at a filter type PNG does not have.
    bool take(const std::uint8_t* bytes, std::size_t count) {
        while (count > 0) {
            if (done()) {
                extra_ += count;
                return true;
            }
            if (left_in_row_ == 0) {
                if (*bytes > 4) return false;
                left_in_row_ = passes_[pass_].row_bytes;
            }
            const std::uint64_t step = std::min<std::uint64_t>(left_in_row_, count);
            bytes += step;
            count -= static_cast<std::size_t>(step);
            left_in_row_ -= step;
            if (left_in_row_ == 0 && ++row_ == passes_[pass_].rows) {
                ++pass_;
                row_ = 0;
            }
        }
        return true;
    }
    // Every row of the picture came.
    bool done() const { return pass_ >= passes_.size(); }
    std::uint64_t extra() const { return extra_; }

private:
    std::vector<Pass> passes_;
    std::size_t pass_ = 0;
    std::uint64_t row_ = 0, left_in_row_ = 0, extra_ = 0;
};

struct Inflater {
    z_stream z{};
    bool ready = false;
    ~Inflater() {
        if (ready) inflateEnd(&z);
    }
};

}  // namespace

ImageDataVerdict check_png_data(ByteSource& source, const std::atomic<bool>* stop) {
    const FilePieces file(source);
    PngChunkCursor cursor(file);
    // No chunk where the file still holds a frame's bytes: they could not be read, which
    // says nothing of the data.
    const auto broken = [&] {
        const bool unreadable = cursor.position() <= file.size() && file.size() - cursor.position() >= 8;
        return unreadable ? ImageDataVerdict::NotJudged : ImageDataVerdict::Damaged;
    };
    const auto ihdr = cursor.next();
    if (!ihdr || !ihdr->is("IHDR") || !ihdr->whole || ihdr->length < 13) return broken();
    std::uint8_t data[13];
    if (!file.read(ihdr->data_offset(), data)) return ImageDataVerdict::NotJudged;
    const std::uint32_t width = *get_u32(data, 0, ByteOrder::Big), height = *get_u32(data, 4, ByteOrder::Big);
    const unsigned depth = data[8], channels = channels_of(data[9]);
    if (channels == 0 || depth == 0 || depth > 16 || data[12] > 1) return ImageDataVerdict::Damaged;
    const auto passes = passes_of(width, height, depth * channels, data[12] == 1);
    std::uint64_t picture = 0;
    for (const Pass& p : passes) picture = plus(picture, times(p.row_bytes, p.rows));
    RowWalk rows(passes);

    Inflater inflater;
    if (inflateInit(&inflater.z) != Z_OK) return ImageDataVerdict::NotJudged;
    inflater.ready = true;
    z_stream& z = inflater.z;
    std::vector<std::uint8_t> in(std::size_t{256} << 10), out(std::size_t{256} << 10);
    bool in_image_data = false;
    while (true) {
        const auto chunk = cursor.next();
        if (!chunk || !chunk->whole || chunk->length > max_png_length) return broken();
        if (!chunk->is("IDAT")) {
            // The image data are one run of IDAT chunks; the stream must end within it.
            if (in_image_data || chunk->is("IEND")) return ImageDataVerdict::Damaged;
            continue;
        }
        in_image_data = true;
        for (std::uint64_t done = 0; done < chunk->length;) {
            const auto piece = std::span(in).first(
                static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), chunk->length - done)));
            if (!file.read(chunk->data_offset() + done, piece)) return ImageDataVerdict::NotJudged;
            done += piece.size();
            z.next_in = piece.data();
            z.avail_in = static_cast<uInt>(piece.size());
            while (true) {
                if (stop != nullptr && stop->load(std::memory_order_relaxed)) return ImageDataVerdict::NotJudged;
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                const int status = inflate(&z, Z_NO_FLUSH);
                if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return ImageDataVerdict::Damaged;
                if (!rows.take(out.data(), out.size() - z.avail_out)) return ImageDataVerdict::Damaged;
                if (rows.extra() > plus(picture, extra_data_limit)) return ImageDataVerdict::Damaged;
                // zlib checked the Adler-32 before it said the stream ended; what follows in
                // the chunks is ignored, as decoders ignore it.
                if (status == Z_STREAM_END) return rows.done() ? ImageDataVerdict::Decodes : ImageDataVerdict::Damaged;
                // Room left in the output: zlib took the whole piece and waits for the next.
                if (z.avail_out != 0) break;
            }
        }
    }
}

}  // namespace korvane
