#include "core/formats/zlib_stream.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include <zlib.h>

namespace korvane {
namespace {

// zlib counts in uInt (and its totals in uLong, 32 bits on Windows): larger buffers are
// fed in pieces, and the bytes produced are counted here.
constexpr std::size_t max_piece = std::numeric_limits<uInt>::max();

Bytef* zlib_input(const std::uint8_t* p) { return const_cast<Bytef*>(reinterpret_cast<const Bytef*>(p)); }

void feed(z_stream& z, std::span<const std::uint8_t> input, std::size_t& handed) {
    if (z.avail_in != 0 || handed == input.size()) return;
    const std::size_t piece = std::min(input.size() - handed, max_piece);
    z.next_in = zlib_input(input.data() + handed);
    z.avail_in = static_cast<uInt>(piece);
    handed += piece;
}

}  // namespace

std::variant<std::vector<std::uint8_t>, InflateError> inflate_bounded(std::span<const std::uint8_t> compressed,
                                                                      std::size_t max_bytes) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return InflateError::Damaged;
    // Room for one byte past the bound, so a stream of exactly max_bytes ends cleanly and
    // a longer one shows itself.
    const std::size_t room = max_bytes == std::numeric_limits<std::size_t>::max() ? max_bytes : max_bytes + 1;
    std::vector<std::uint8_t> out;
    std::size_t produced = 0, handed = 0;
    std::variant<std::vector<std::uint8_t>, InflateError> result = InflateError::Damaged;
    for (;;) {
        feed(z, compressed, handed);
        if (produced == out.size()) {
            if (out.size() >= room) {
                result = InflateError::TooLarge;
                break;
            }
            out.resize(std::min(std::max<std::size_t>(out.size() * 2, 4096), room));
        }
        z.next_out = out.data() + produced;
        z.avail_out = static_cast<uInt>(std::min(out.size() - produced, max_piece));
        const uInt out_before = z.avail_out, in_before = z.avail_in;
        const int status = inflate(&z, Z_NO_FLUSH);
        produced += out_before - z.avail_out;
        if (status == Z_STREAM_END) {
            if (produced > max_bytes) {
                result = InflateError::TooLarge;
            } else {
                out.resize(produced);
                result = std::move(out);
            }
            break;
        }
        const bool progress = z.avail_out != out_before || z.avail_in != in_before;
        // Without progress and with no input left, the stream was cut short.
        if ((status != Z_OK && status != Z_BUF_ERROR) || (!progress && handed == compressed.size())) break;
    }
    inflateEnd(&z);
    return result;
}

std::vector<std::uint8_t> deflate_bytes(std::span<const std::uint8_t> data) {
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw std::bad_alloc();  // its only failure here
    std::vector<std::uint8_t> out(std::max<std::size_t>(data.size() / 2, 64));
    std::size_t produced = 0, handed = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        feed(z, data, handed);
        if (produced == out.size()) out.resize(out.size() * 2);
        z.next_out = out.data() + produced;
        z.avail_out = static_cast<uInt>(std::min(out.size() - produced, max_piece));
        const uInt out_before = z.avail_out;
        status = deflate(&z, handed == data.size() ? Z_FINISH : Z_NO_FLUSH);
        produced += out_before - z.avail_out;
        if (status == Z_STREAM_ERROR) throw std::logic_error("deflate: inconsistent stream state");
    }
    deflateEnd(&z);
    out.resize(produced);
    return out;
}

}  // namespace korvane
