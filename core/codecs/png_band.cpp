#include "core/codecs/png_band.hpp"

#include "core/codecs/run_deflate.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace korvane {
namespace {

// A photo's filtered rows hold few repeats that LZ77 could find in its 32 KiB window, so
// literals and runs alone (matches at distance 1, which still pack flat areas) make them
// no larger than zlib's level 3 does, and the engine's own coder for them is several
// times as fast. A repeating pattern (a texture, a screenshot) needs the matches: samples
// of each band deflated both ways decide, and where matches save a tenth, zlib's level 3
// takes the band.
constexpr int matching_level = 3;
constexpr std::size_t sample_bytes = 16 << 10;
constexpr int samples_per_band = 3;
constexpr double matches_must_save = 0.9;

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// The sum of the bytes' magnitudes read as signed, libpng's measure of a filtered row.
unsigned long magnitude(const std::uint8_t* bytes, std::size_t n) {
    unsigned long sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int v = static_cast<std::int8_t>(bytes[i]);
        sum += static_cast<unsigned long>(v < 0 ? -v : v);
    }
    return sum;
}

// Filters `row` (with `above`, the unfiltered row before it) into `out`: the filter type
// byte, then the row filtered by whichever of the five filters gives the smallest sum of
// magnitudes. Each filter is its own simple loop, which the compiler vectorises.
void filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t bpp,
                std::vector<std::uint8_t> (&trial)[5], std::uint8_t* out) {
    std::uint8_t* sub = trial[1].data();
    std::uint8_t* up = trial[2].data();
    std::uint8_t* avg = trial[3].data();
    std::uint8_t* pth = trial[4].data();
    const std::size_t head = std::min(bpp, n);
    for (std::size_t i = 0; i < head; ++i) {
        sub[i] = row[i];
        avg[i] = static_cast<std::uint8_t>(row[i] - (above[i] >> 1));
        pth[i] = static_cast<std::uint8_t>(row[i] - above[i]);  // Paeth of (0, b, 0) is b
    }
    for (std::size_t i = head; i < n; ++i) sub[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
    for (std::size_t i = 0; i < n; ++i) up[i] = static_cast<std::uint8_t>(row[i] - above[i]);
    for (std::size_t i = head; i < n; ++i) {
        avg[i] = static_cast<std::uint8_t>(row[i] - ((unsigned{row[i - bpp]} + unsigned{above[i]}) >> 1));
    }
    for (std::size_t i = head; i < n; ++i) {
        pth[i] = static_cast<std::uint8_t>(row[i] - paeth(row[i - bpp], above[i], above[i - bpp]));
    }
    const std::array<unsigned long, 5> cost{magnitude(row, n), magnitude(sub, n), magnitude(up, n),
                                            magnitude(avg, n), magnitude(pth, n)};
    const auto best = static_cast<std::size_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
    out[0] = static_cast<std::uint8_t>(best);
    std::memcpy(out + 1, best == 0 ? row : trial[best].data(), n);
}

// Whether LZ77's matches make `filtered` clearly smaller than runs alone, judged on a
// few samples spread over it, each deflated on its own both ways.
std::optional<bool> matches_pay(std::span<const std::uint8_t> filtered, Deflater& matching,
                                std::vector<std::uint8_t>& scratch) {
    const std::size_t piece = std::min(sample_bytes, filtered.size() / samples_per_band);
    if (piece == 0) return false;
    std::size_t with_matches = 0, with_runs = 0;
    for (int k = 1; k <= samples_per_band; ++k) {
        const std::size_t middle = filtered.size() * static_cast<std::size_t>(k) / (samples_per_band + 1);
        const auto sample = filtered.subspan(middle - std::min(middle, piece / 2), piece);
        const auto matched = matching.run(sample, Z_FINISH, scratch);
        if (!matched) return std::nullopt;
        with_matches += *matched;
        scratch.clear();
        run_deflate(sample, true, scratch);
        with_runs += scratch.size();
    }
    return static_cast<double>(with_matches) < matches_must_save * static_cast<double>(with_runs);
}

}  // namespace

Deflater::Deflater(int strategy) { made_ = deflateInit2(&z_, matching_level, Z_DEFLATED, -15, 8, strategy) == Z_OK; }

Deflater::~Deflater() {
    if (made_) deflateEnd(&z_);
}

std::optional<std::size_t> Deflater::run(std::span<const std::uint8_t> in, int flush, std::vector<std::uint8_t>& out) {
    if (!made_ || deflateReset(&z_) != Z_OK) return std::nullopt;
    const std::size_t bound = deflateBound(&z_, static_cast<uLong>(in.size())) + 64;
    if (out.size() < bound) out.resize(bound);
    z_.next_in = const_cast<Bytef*>(in.data());
    z_.avail_in = static_cast<uInt>(in.size());
    std::size_t produced = 0;
    for (;;) {
        if (produced == out.size()) out.resize(out.size() * 2);
        z_.next_out = out.data() + produced;
        z_.avail_out = static_cast<uInt>(out.size() - produced);
        const int status = deflate(&z_, flush);
        produced = out.size() - z_.avail_out;
        if (flush == Z_FINISH ? status == Z_STREAM_END : (status == Z_OK && z_.avail_out > 0)) return produced;
        if (status != Z_OK && status != Z_BUF_ERROR) return std::nullopt;
    }
}

Inflater::Inflater() { made_ = inflateInit2(&z_, -15) == Z_OK; }

Inflater::~Inflater() {
    if (made_) inflateEnd(&z_);
}

bool Inflater::inflates_to(std::span<const std::uint8_t> deflated, std::span<const std::uint8_t> expected, bool last,
                           std::vector<std::uint8_t>& scratch) {
    if (!made_ || inflateReset(&z_) != Z_OK) return false;
    if (scratch.size() < (64 << 10)) scratch.resize(64 << 10);
    std::size_t taken = 0, done = 0;
    for (;;) {
        // zlib's lengths are unsigned ints: the input goes in slices.
        if (z_.avail_in == 0 && taken < deflated.size()) {
            const auto slice = static_cast<uInt>(std::min<std::size_t>(deflated.size() - taken, 1U << 30));
            z_.next_in = const_cast<Bytef*>(deflated.data() + taken);
            z_.avail_in = slice;
            taken += slice;
        }
        z_.next_out = scratch.data();
        z_.avail_out = static_cast<uInt>(scratch.size());
        const int status = inflate(&z_, Z_NO_FLUSH);
        const std::size_t made = scratch.size() - z_.avail_out;
        if (made > expected.size() - done || std::memcmp(scratch.data(), expected.data() + done, made) != 0) return false;
        done += made;
        const bool input_spent = z_.avail_in == 0 && taken == deflated.size();
        if (status == Z_STREAM_END) return last && input_spent && done == expected.size();
        if (status != Z_OK && status != Z_BUF_ERROR) return false;
        // Room left in the output with every byte taken: the piece has given all it holds.
        if (input_spent && z_.avail_out > 0) return !last && done == expected.size();
        if (status == Z_BUF_ERROR) return false;
    }
}

void compress_band(Band& band, std::size_t row_bytes, std::size_t bpp) {
    band.ok = false;
    for (auto& t : band.trial) t.resize(row_bytes);
    band.filtered_size = std::size_t{band.rows} * (row_bytes + 1);
    if (band.filtered.size() < band.filtered_size) band.filtered.resize(band.filtered_size);
    const std::uint8_t* above = band.above.data();
    for (std::uint32_t r = 0; r < band.rows; ++r) {
        const std::uint8_t* row = band.raw.data() + r * row_bytes;
        filter_row(row, above, row_bytes, bpp, band.trial, band.filtered.data() + r * (row_bytes + 1));
        above = row;
    }
    const std::span<const std::uint8_t> filtered(band.filtered.data(), band.filtered_size);
    band.adler = adler32_z(1L, filtered.data(), filtered.size());

    const auto matches = matches_pay(filtered, band.matching, band.deflated);
    if (!matches) return;
    if (*matches) {
        const auto made = band.matching.run(filtered, band.last ? Z_FINISH : Z_FULL_FLUSH, band.deflated);
        if (!made) return;
        band.deflated_size = *made;
    } else {
        band.deflated.clear();
        run_deflate(filtered, band.last, band.deflated);
        band.deflated_size = band.deflated.size();
        // A file is never written from a piece that does not give the rows back.
        if (!band.checking.inflates_to({band.deflated.data(), band.deflated_size}, filtered, band.last, band.inflated)) {
            const auto made = band.matching.run(filtered, band.last ? Z_FINISH : Z_FULL_FLUSH, band.deflated);
            if (!made) return;
            band.deflated_size = *made;
        }
    }
    band.deflated_crc = crc_of({band.deflated.data(), band.deflated_size});
    band.ok = true;
}

uLong crc_of(std::span<const std::uint8_t> bytes, uLong crc) {
    // zlib's length is an unsigned int: a piece larger than that goes in slices.
    for (std::size_t at = 0; at < bytes.size();) {
        const auto slice = static_cast<uInt>(std::min<std::size_t>(bytes.size() - at, 1U << 30));
        crc = crc32(crc, bytes.data() + at, slice);
        at += slice;
    }
    return crc;
}

}  // namespace korvane
