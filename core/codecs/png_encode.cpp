#include "core/codecs/png_encode.hpp"

#include <algorithm>
#include <cstring>
#include <array>
#include <cstdlib>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include <zlib.h>

#include "core/io/worker_threads.hpp"

namespace korvane {
namespace {

constexpr std::uint32_t dots_per_metre_300dpi = 11811;
constexpr std::size_t bytes_in_flight = std::size_t{48} << 20;
// A photo's filtered rows hold few repeats that LZ77 could find in its 32 KiB window, so
// zlib's run-length strategy (matches at distance 1 only, which still packs flat areas)
// deflates them about three times as fast as level 3 does, and on the photos tried no
// larger. A repeating pattern (a texture, a screenshot) needs the matches: samples of each
// band deflated both ways decide, and where matches save a tenth, level 3 takes the band.
constexpr int matching_level = 3;
constexpr std::size_t sample_bytes = 16 << 10;
constexpr int samples_per_band = 3;
constexpr double matches_must_save = 0.9;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// A piece of a chunk's data, and its CRC-32 where it was summed before (by the worker
// that made it, so that the thread writing the chunks need not).
struct ChunkPiece {
    ChunkPiece(std::span<const std::uint8_t> b, std::optional<uLong> c = std::nullopt) : bytes(b), crc(c) {}
    ChunkPiece(const std::vector<std::uint8_t>& b, std::optional<uLong> c = std::nullopt) : bytes(b), crc(c) {}
    std::span<const std::uint8_t> bytes;
    std::optional<uLong> crc;
};

uLong crc_of(std::span<const std::uint8_t> bytes, uLong crc = 0) {
    // zlib's length is an unsigned int: a piece larger than that goes in slices.
    for (std::size_t at = 0; at < bytes.size();) {
        const auto slice = static_cast<uInt>(std::min<std::size_t>(bytes.size() - at, 1U << 30));
        crc = crc32(crc, bytes.data() + at, slice);
        at += slice;
    }
    return crc;
}

// Writes one chunk whose data are the concatenation of `pieces`.
bool write_chunk(const ByteSink& sink, const char* type, std::initializer_list<ChunkPiece> pieces) {
    std::size_t length = 0;
    for (const auto& piece : pieces) length += piece.bytes.size();
    if (length > 0x7FFFFFFFU) return false;
    std::vector<std::uint8_t> head;
    put_u32(head, static_cast<std::uint32_t>(length));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0L, head.data() + 4, 4);
    if (!sink(head)) return false;
    for (const auto& piece : pieces) {
        crc = piece.crc ? crc32_combine(crc, *piece.crc, static_cast<z_off_t>(piece.bytes.size())) : crc_of(piece.bytes, crc);
        if (!piece.bytes.empty() && !sink(piece.bytes)) return false;
    }
    std::vector<std::uint8_t> tail;
    put_u32(tail, static_cast<std::uint32_t>(crc));
    return sink(tail);
}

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

// zlib's deflater with one strategy, made once for a band's buffers and reset for each use.
class Deflater {
public:
    explicit Deflater(int strategy) {
        made_ = deflateInit2(&z_, matching_level, Z_DEFLATED, -15, 8, strategy) == Z_OK;
    }
    ~Deflater() {
        if (made_) deflateEnd(&z_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Deflates `in` into `out` (grown as needed), ended with `flush`; the bytes made, or
    // nullopt where zlib failed.
    std::optional<std::size_t> run(std::span<const std::uint8_t> in, int flush, std::vector<std::uint8_t>& out) {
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

private:
    z_stream z_{};
    bool made_ = false;
};

// Whether LZ77's matches make `filtered` clearly smaller than runs alone, judged on a
// few samples spread over it, each deflated on its own both ways.
std::optional<bool> matches_pay(std::span<const std::uint8_t> filtered, Deflater& matching, Deflater& running,
                                std::vector<std::uint8_t>& scratch) {
    const std::size_t piece = std::min(sample_bytes, filtered.size() / samples_per_band);
    if (piece == 0) return false;
    std::size_t with_matches = 0, with_runs = 0;
    for (int k = 1; k <= samples_per_band; ++k) {
        const std::size_t middle = filtered.size() * static_cast<std::size_t>(k) / (samples_per_band + 1);
        const auto sample = filtered.subspan(middle - std::min(middle, piece / 2), piece);
        const auto matched = matching.run(sample, Z_FINISH, scratch);
        const auto run = running.run(sample, Z_FINISH, scratch);
        if (!matched || !run) return std::nullopt;
        with_matches += *matched;
        with_runs += *run;
    }
    return static_cast<double>(with_matches) < matches_must_save * static_cast<double>(with_runs);
}

// A band's rows and what becomes of them. The buffers are kept from band to band, so
// that their pages are faulted in once, not for every band.
struct Band {
    std::vector<std::uint8_t> raw;    // the band's rows, unfiltered
    std::vector<std::uint8_t> above;  // the row before the band, zeros for the first
    std::uint32_t rows = 0;
    bool last = false;
    // Filled by the worker:
    std::vector<std::uint8_t> filtered;
    std::vector<std::uint8_t> deflated;  // the first `deflated_size` bytes
    std::size_t deflated_size = 0;
    uLong deflated_crc = 0;  // CRC-32 of those
    uLong adler = 1;
    std::size_t filtered_size = 0;
    bool ok = false;
    Deflater matching{Z_DEFAULT_STRATEGY}, running{Z_RLE};
    std::vector<std::uint8_t> trial[5];
};

// Filters and deflates one band into a piece of a raw deflate stream: ended with a full
// flush (byte-aligned, no history needed by what follows) or, for the last, the final block.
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

    const auto matches = matches_pay(filtered, band.matching, band.running, band.deflated);
    if (!matches) return;
    const auto made = (*matches ? band.matching : band.running)
                          .run(filtered, band.last ? Z_FINISH : Z_FULL_FLUSH, band.deflated);
    if (!made) return;
    band.deflated_size = *made;
    band.deflated_crc = crc_of({band.deflated.data(), band.deflated_size});
    band.ok = true;
}

}  // namespace

std::optional<ConversionFailure> encode_png(RowSource& rows, std::span<const PngProfileChunk> chunks,
                                            const ByteSink& sink, const BandProgress& progress, const PngBands& bands) {
    const PixelLayout layout = rows.layout();
    std::uint8_t colour_type = 0;
    switch (layout.channels) {
        case Channels::Grey: colour_type = 0; break;
        case Channels::GreyAlpha: colour_type = 4; break;
        case Channels::Rgb: colour_type = 2; break;
        case Channels::Rgba: colour_type = 6; break;
        case Channels::Cmyk:
        case Channels::CmykAlpha: return ConversionFailure{ConversionError::PngCannotHoldCmyk, {}};
    }
    const std::uint32_t width = rows.width(), height = rows.height();
    if ((layout.bits != 8 && layout.bits != 16) || width == 0 || height == 0 || width > 0x7FFFFFFFU ||
        height > 0x7FFFFFFFU) {
        return ConversionFailure{ConversionError::EncodeFailed, {}};
    }
    const std::size_t row_bytes = rows.row_bytes();
    const std::size_t bpp = bytes_per_pixel(layout);
    const unsigned threads = bands.threads > 0 ? bands.threads : usable_cores();
    const std::size_t in_flight = threads + 1;
    // Raw, filtered and deflated copies of each band in flight share the budget.
    const std::size_t per_band = bytes_in_flight / (3 * in_flight);
    const auto band_rows = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(bands.rows > 0 ? bands.rows : per_band / row_bytes, 1, std::size_t{height}));

    const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr, phys;
    put_u32(ihdr, width);
    put_u32(ihdr, height);
    ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(layout.bits), colour_type, 0, 0, 0});
    put_u32(phys, dots_per_metre_300dpi);
    put_u32(phys, dots_per_metre_300dpi);
    phys.push_back(1);
    const auto cannot_write = ConversionFailure{ConversionError::CannotWrite, {}};
    if (!sink(signature) || !write_chunk(sink, "IHDR", {ihdr})) return cannot_write;
    for (const PngProfileChunk& c : chunks) {
        if (!write_chunk(sink, c.type.data(), {c.data})) return cannot_write;
    }
    if (!write_chunk(sink, "pHYs", {phys})) return cannot_write;

    // A 32 KiB window, FLEVEL 1 ("fast", levels 2 to 5), no preset dictionary; 0x785E
    // is a multiple of 31, as the header check wants.
    const std::uint8_t zlib_header[2] = {0x78, 0x5E};
    uLong adler = 1;
    bool first = true;
    std::uint32_t written_rows = 0;
    std::deque<std::pair<std::unique_ptr<Band>, std::future<void>>> pending;
    std::vector<std::unique_ptr<Band>> spare;  // bands written, their buffers kept for the next
    std::optional<ConversionFailure> failure;

    // Writes the oldest band in flight as an IDAT of its own.
    const auto write_oldest = [&]() -> std::optional<ConversionFailure> {
        auto [band, done] = std::move(pending.front());
        pending.pop_front();
        done.get();
        if (!band->ok) return ConversionFailure{ConversionError::EncodeFailed, {}};
        adler = adler32_combine(adler, band->adler, static_cast<z_off_t>(band->filtered_size));
        std::vector<std::uint8_t> trailer;
        if (band->last) put_u32(trailer, static_cast<std::uint32_t>(adler));
        const std::span<const std::uint8_t> header = first ? std::span<const std::uint8_t>(zlib_header)
                                                           : std::span<const std::uint8_t>();
        first = false;
        if (!write_chunk(sink, "IDAT", {{header}, {{band->deflated.data(), band->deflated_size}, band->deflated_crc}, {trailer}})) {
            return cannot_write;
        }
        written_rows += band->rows;
        spare.push_back(std::move(band));
        if (progress && !progress(static_cast<double>(written_rows) / height)) {
            return ConversionFailure{ConversionError::Cancelled, {}};
        }
        return std::nullopt;
    };

    std::vector<std::uint8_t> above(row_bytes, 0);
    for (std::uint32_t y = 0; y < height && !failure;) {
        std::unique_ptr<Band> band;
        if (spare.empty()) {
            band = std::make_unique<Band>();
        } else {
            band = std::move(spare.back());
            spare.pop_back();
        }
        band->rows = std::min(band_rows, height - y);
        band->last = y + band->rows == height;
        const std::size_t band_bytes = std::size_t{band->rows} * row_bytes;
        if (band->raw.size() < band_bytes) band->raw.resize(band_bytes);
        if ((failure = rows.read(band->raw.data(), band->rows))) break;
        band->above = above;
        const auto last_row = band->raw.begin() + static_cast<std::ptrdiff_t>(band_bytes - row_bytes);
        std::copy(last_row, last_row + static_cast<std::ptrdiff_t>(row_bytes), above.begin());
        y += band->rows;
        Band* work = band.get();
        pending.emplace_back(std::move(band), start_beside([work, row_bytes, bpp] {
                                 compress_band(*work, row_bytes, bpp);
                             }));
        if (pending.size() >= in_flight) failure = write_oldest();
    }
    while (!pending.empty()) {
        if (failure) {
            pending.front().second.wait();
            pending.pop_front();
        } else {
            failure = write_oldest();
        }
    }
    if (failure) return failure;
    if (!write_chunk(sink, "IEND", {})) return cannot_write;
    return std::nullopt;
}

}  // namespace korvane
