#include "core/codecs/jpeg_encode.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "core/codecs/jpeg_error_exit.hpp"
#include "core/formats/jpeg_segments.hpp"
#include "core/io/worker_threads.hpp"

// libjpeg's entropy coder, as libjpeg-turbo 2.0 and 2.1 lay it out (jpegint.h, which not
// every build installs). The symbol-counting pass puts its own encode_mcu here, but only
// where the build found that version and layout (cmake/jpeg-own-counting.cmake).
struct jpeg_entropy_encoder {
    void (*start_pass)(j_compress_ptr cinfo, boolean gather_statistics);
    boolean (*encode_mcu)(j_compress_ptr cinfo, JBLOCKROW* MCU_data);
    void (*finish_pass)(j_compress_ptr cinfo);
};

namespace korvane {
namespace {

#ifdef KORVANE_JPEG_OWN_COUNTING
constexpr bool own_counting = true;
#else
constexpr bool own_counting = false;  // libjpeg makes the tables, on one thread
#endif

constexpr int jfif_dpi = 300;
constexpr std::uint32_t band_rows = 16;
constexpr std::size_t output_buffer = std::size_t{1} << 16;
// The strips' rows and encoded bytes held at once, at most (at least one strip).
constexpr std::size_t strip_budget = std::size_t{40} << 20;

// The coefficient order of a JPEG scan: the k-th coded coefficient's index in a block
// stored row by row.
constexpr std::array<int, 64> zigzag{0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                     12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                     35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                     58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// How often each Huffman symbol occurs in the picture, per table (0 luma, 1 chroma).
struct SymbolCounts {
    std::array<std::array<long, 257>, NUM_HUFF_TBLS> dc{};
    std::array<std::array<long, 257>, NUM_HUFF_TBLS> ac{};
    std::array<int, MAX_COMPS_IN_SCAN> last_dc{};
};

// The code lengths of an optimal Huffman code for `freq`, limited to 16 bits, with no
// code of all ones (ITU T.81 Annex K.2, as libjpeg makes them).
void optimal_table(std::array<long, 257> freq, JHUFF_TBL& table) {
    constexpr int max_length = 32;
    std::array<int, max_length + 1> bits{};
    std::array<int, 257> codesize{};
    std::array<int, 257> others;
    others.fill(-1);
    freq[256] = 1;  // a symbol of its own keeps every real code from being all ones
    for (;;) {
        int c1 = -1, c2 = -1;
        long v = 1000000000L;
        for (int i = 0; i <= 256; ++i) {
            if (freq[i] && freq[i] <= v) v = freq[i], c1 = i;
        }
        v = 1000000000L;
        for (int i = 0; i <= 256; ++i) {
            if (freq[i] && freq[i] <= v && i != c1) v = freq[i], c2 = i;
        }
        if (c2 < 0) break;
        freq[c1] += freq[c2];
        freq[c2] = 0;
        ++codesize[c1];
        while (others[c1] >= 0) c1 = others[c1], ++codesize[c1];
        others[c1] = c2;
        ++codesize[c2];
        while (others[c2] >= 0) c2 = others[c2], ++codesize[c2];
    }
    for (int i = 0; i <= 256; ++i) {
        if (codesize[i]) ++bits[std::min(codesize[i], max_length)];
    }
    for (int i = max_length; i > 16; --i) {
        while (bits[i] > 0) {
            int j = i - 2;
            while (bits[j] == 0) --j;
            bits[i] -= 2;
            bits[i - 1]++;
            bits[j + 1] += 2;
            bits[j]--;
        }
    }
    int longest = 16;
    while (bits[longest] == 0) --longest;
    bits[longest]--;  // the reserved symbol's code
    std::fill(std::begin(table.bits), std::end(table.bits), UINT8(0));
    for (int i = 1; i <= 16; ++i) table.bits[i] = static_cast<UINT8>(bits[i]);
    int p = 0;
    for (int length = 1; length <= max_length; ++length) {
        for (int symbol = 0; symbol <= 255; ++symbol) {
            if (codesize[symbol] == length) table.huffval[p++] = static_cast<UINT8>(symbol);
        }
    }
    table.sent_table = FALSE;
}

int bit_count(int value) {
    return std::bit_width(static_cast<unsigned>(value < 0 ? -value : value));
}

// Takes the place of libjpeg's encode_mcu in the first pass: counts the symbols each
// block would be coded with, as libjpeg's own statistics pass does, and writes nothing.
boolean count_mcu(j_compress_ptr c, JBLOCKROW* blocks) {
    auto& counts = *static_cast<SymbolCounts*>(c->client_data);
    for (int b = 0; b < c->blocks_in_MCU; ++b) {
        const int in_scan = c->MCU_membership[b];
        const jpeg_component_info& component = *c->cur_comp_info[in_scan];
        const JCOEF* block = blocks[b][0];
        const int dc = block[0];
        counts.dc[component.dc_tbl_no][bit_count(dc - counts.last_dc[in_scan])]++;
        counts.last_dc[in_scan] = dc;
        auto& ac = counts.ac[component.ac_tbl_no];
        int run = 0;
        for (int k = 1; k < 64; ++k) {
            const int v = block[zigzag[k]];
            if (v == 0) {
                ++run;
                continue;
            }
            for (; run > 15; run -= 16) ac[0xF0]++;
            ac[(run << 4) + bit_count(v)]++;
            run = 0;
        }
        if (run > 0) ac[0]++;
    }
    return TRUE;
}

void finish_nothing(j_compress_ptr) {}

struct Destination {
    jpeg_destination_mgr manager;  // first, as above
    const ByteSink* sink = nullptr;
    std::vector<JOCTET> buffer;
    bool failed = false;
};

void start_buffer(j_compress_ptr c) {
    auto& d = *reinterpret_cast<Destination*>(c->dest);
    d.manager.next_output_byte = d.buffer.data();
    d.manager.free_in_buffer = d.buffer.size();
}

void hand_on(Destination& d, std::size_t count) {
    if (!d.failed && d.sink && count > 0 && !(*d.sink)(std::span<const std::uint8_t>(d.buffer.data(), count))) {
        d.failed = true;
    }
}

boolean buffer_full(j_compress_ptr c) {
    auto& d = *reinterpret_cast<Destination*>(c->dest);
    hand_on(d, d.buffer.size());
    start_buffer(c);
    return TRUE;
}

void buffer_done(j_compress_ptr c) {
    auto& d = *reinterpret_cast<Destination*>(c->dest);
    hand_on(d, d.buffer.size() - d.manager.free_in_buffer);
}

// The Huffman tables made for the picture, DC then AC; empty where a table is unused.
struct Tables {
    std::array<std::optional<JHUFF_TBL>, 2 * NUM_HUFF_TBLS> table;
};

// Everything one pass touches lives here, outside the function that libjpeg may jump
// out of, so that the jump skips no destructor.
struct Pass {
    jpeg_compress_struct c{};
    JpegErrorExit error{};
    Destination destination;
    RowSource* rows = nullptr;
    std::vector<std::uint8_t> band;
    std::vector<JSAMPROW> pointers;
    SymbolCounts counts;
    const Tables* tables = nullptr;  // null: the counting pass
    bool libjpeg_tables = false;     // libjpeg counts and encodes in this one pass instead
    std::span<const JpegProfileSegment> segments;
    unsigned restart_interval = 0;  // in MCUs; 0: no DRI
    std::optional<ConversionFailure> failure;
};

void set_up(Pass& p, int components, J_COLOR_SPACE space) {
    jpeg_compress_struct& c = p.c;
    c.image_width = p.rows->width();
    c.image_height = p.rows->height();
    c.input_components = components;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    for (int i = 0; i < c.num_components; ++i) {
        c.comp_info[i].h_samp_factor = 1;
        c.comp_info[i].v_samp_factor = 1;
    }
    c.optimize_coding = p.libjpeg_tables ? TRUE : FALSE;
    c.restart_interval = p.restart_interval;
    if (space == JCS_CMYK) {
        c.write_JFIF_header = FALSE;
        c.write_Adobe_marker = TRUE;
    } else {
        c.write_JFIF_header = TRUE;
        c.density_unit = 1;
        c.X_density = jfif_dpi;
        c.Y_density = jfif_dpi;
    }
    if (p.tables) {
        for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
            const auto& dc = p.tables->table[i];
            const auto& ac = p.tables->table[NUM_HUFF_TBLS + i];
            if (dc && c.dc_huff_tbl_ptrs[i]) *c.dc_huff_tbl_ptrs[i] = *dc;
            if (ac && c.ac_huff_tbl_ptrs[i]) *c.ac_huff_tbl_ptrs[i] = *ac;
        }
    }
}

// One pass over the rows; false when libjpeg gave up (p.failure then says nothing).
bool run_pass(Pass& p, int components, J_COLOR_SPACE space) {
    // Before the object is made: making it allocates, and short of memory libjpeg jumps.
    if (setjmp(p.error.jump)) return false;
    jpeg_create_compress(&p.c);
    p.c.dest = &p.destination.manager;
    set_up(p, components, space);
    jpeg_start_compress(&p.c, TRUE);
    if (!p.tables && !p.libjpeg_tables) {
        p.c.client_data = &p.counts;
        p.c.entropy->encode_mcu = count_mcu;
        p.c.entropy->finish_pass = finish_nothing;
    } else {
        for (const JpegProfileSegment& s : p.segments) {
            jpeg_write_marker(&p.c, s.marker, s.payload.data(), static_cast<unsigned>(s.payload.size()));
        }
    }
    const std::uint32_t height = p.rows->height();
    const std::size_t row_bytes = p.rows->row_bytes();
    for (std::uint32_t y = 0; y < height;) {
        const std::uint32_t count = std::min(band_rows, height - y);
        if ((p.failure = p.rows->read(p.band.data(), count))) return true;
        for (std::uint32_t i = 0; i < count; ++i) p.pointers[i] = p.band.data() + i * row_bytes;
        JSAMPARRAY rows = p.pointers.data();
        for (std::uint32_t done = 0; done < count;) done += jpeg_write_scanlines(&p.c, rows + done, count - done);
        y += count;
        if (p.destination.failed) {
            p.failure = ConversionFailure{ConversionError::CannotWrite, {}};
            return true;
        }
    }
    jpeg_finish_compress(&p.c);
    if (p.destination.failed) p.failure = ConversionFailure{ConversionError::CannotWrite, {}};
    return true;
}

// Runs one pass with its own libjpeg object, destroyed on every way out.
std::optional<ConversionFailure> pass(Pass& p, int components, J_COLOR_SPACE space) {
    p.c.err = jumping_error_manager(p.error);
    p.destination.buffer.resize(output_buffer);
    p.destination.manager.init_destination = start_buffer;
    p.destination.manager.empty_output_buffer = buffer_full;
    p.destination.manager.term_destination = buffer_done;
    p.band.resize(p.rows->row_bytes() * band_rows);
    p.pointers.resize(band_rows);
    bool ran = false;
    try {
        ran = run_pass(p, components, space);
    } catch (...) {  // no memory for a row source's state
        jpeg_destroy_compress(&p.c);
        throw;
    }
    jpeg_destroy_compress(&p.c);
    if (!ran) return ConversionFailure{ConversionError::EncodeFailed, {}};
    return p.failure;
}

// One strip of the picture, held while a worker encodes it: rows that start a restart
// interval of their own, so that strips encoded apart join into one scan.
class StripRows final : public RowSource {
public:
    StripRows(std::uint32_t width, std::uint32_t height, PixelLayout layout) : w_(width), h_(height), layout_(layout) {
        // Not cleared first: every row is written before it is read.
        data_ = std::make_unique_for_overwrite<std::uint8_t[]>(row_bytes() * height);
    }
    std::uint32_t width() const override { return w_; }
    std::uint32_t height() const override { return h_; }
    PixelLayout layout() const override { return layout_; }
    std::optional<ConversionFailure> read(std::uint8_t* out, std::uint32_t count) override {
        std::memcpy(out, data_.get() + row_bytes() * next_, row_bytes() * count);
        next_ += count;
        return std::nullopt;
    }
    std::optional<ConversionFailure> restart() override {
        next_ = 0;
        return std::nullopt;
    }
    std::uint8_t* data() { return data_.get(); }

private:
    std::uint32_t w_, h_;
    PixelLayout layout_;
    std::uint32_t next_ = 0;
    std::unique_ptr<std::uint8_t[]> data_;
};

// A strip's rows: read by the thread that reads the picture and held (`held`; in the
// encoding pass also a strip kept from the counting pass), or read by the worker itself
// from a source of the strip's own (`own`).
struct Strip {
    std::unique_ptr<StripRows> held;
    std::unique_ptr<RowSource> own;
    Pass pass;
    std::vector<std::uint8_t> out;  // the strip as a JPEG of its own (the encoding pass)
    ByteSink sink;
    std::optional<ConversionFailure> failure;
};

// Where a JPEG's header ends (just past its SOS segment) and where its SOF's height is.
struct HeaderPlaces {
    std::size_t scan = 0;
    std::size_t height = 0;
};
// A strip is libjpeg's own baseline output; the cursor checks every length against it
// all the same, and the scan must leave room for the EOI that is cut off it.
std::optional<HeaderPlaces> header_places(std::span<const std::uint8_t> jpeg) {
    HeaderPlaces places;
    JpegSegmentCursor cursor(jpeg);
    for (;;) {
        const auto step = cursor.next();
        const auto* segment = std::get_if<JpegSegment>(&step);
        if (segment == nullptr) return std::nullopt;
        // After the precision byte.
        if (segment->marker == 0xC0 && segment->payload_size >= 3) places.height = segment->payload + 1;
        if (segment->marker == jpeg_marker::SOS) {
            places.scan = segment->offset + segment->size;
            if (places.height == 0 || places.scan + 2 > jpeg.size()) return std::nullopt;
            return places;
        }
    }
}

// The rows of a picture as they are read, with the progress told at every band.
class ReportedRows final : public RowSource {
public:
    ReportedRows(RowSource& rows, const BandProgress& progress) : rows_(rows), progress_(progress) {}
    std::uint32_t width() const override { return rows_.width(); }
    std::uint32_t height() const override { return rows_.height(); }
    PixelLayout layout() const override { return rows_.layout(); }
    std::optional<ConversionFailure> read(std::uint8_t* out, std::uint32_t count) override {
        if (auto failure = rows_.read(out, count)) return failure;
        done_ += count;
        if (progress_ && !progress_(static_cast<double>(done_) / rows_.height())) {
            return ConversionFailure{ConversionError::Cancelled, {}};
        }
        return std::nullopt;
    }
    std::optional<ConversionFailure> restart() override { return rows_.restart(); }

private:
    RowSource& rows_;
    const BandProgress& progress_;
    std::uint32_t done_ = 0;
};

// Without the own counting pass: libjpeg's optimize_coding, which holds the picture's
// coefficients to count them, in one pass on this thread, with the same restart interval
// and so the same bytes as the strips give.
std::optional<ConversionFailure> encode_by_libjpeg(RowSource& rows, std::span<const JpegProfileSegment> segments,
                                                   const ByteSink& sink, const BandProgress& progress,
                                                   int components, J_COLOR_SPACE space, unsigned restart_interval) {
    ReportedRows reported(rows, progress);
    Pass p;
    p.rows = &reported;
    p.libjpeg_tables = true;
    p.segments = segments;
    p.restart_interval = restart_interval;
    p.destination.sink = &sink;
    return pass(p, components, space);
}

}  // namespace

// The picture is cut into strips of whole MCU rows, each one restart interval. Workers
// count the symbols of each strip (first pass) and encode each strip with the tables
// made from all the counts (second pass); the strips' entropy-coded data, joined with
// restart markers, are the scan libjpeg would write for the whole picture with that
// restart interval. The rows are read in order by this thread; the strips not kept from
// the first pass are read again, in order by this thread, or, where the source can read
// its strips apart (RowSource::strip), by the workers, each its own strip.
std::optional<ConversionFailure> encode_jpeg(RowSource& rows, std::span<const JpegProfileSegment> segments,
                                             const ByteSink& sink, const BandProgress& progress,
                                             const JpegStrips& keeping) {
    const PixelLayout layout = rows.layout();
    int components = 0;
    J_COLOR_SPACE space = JCS_UNKNOWN;
    if (layout == PixelLayout{Channels::Grey, 8}) components = 1, space = JCS_GRAYSCALE;
    if (layout == PixelLayout{Channels::Rgb, 8}) components = 3, space = JCS_RGB;
    if (layout == PixelLayout{Channels::Cmyk, 8}) components = 4, space = JCS_CMYK;
    const std::uint32_t width = rows.width(), height = rows.height();
    if (components == 0 || width == 0 || height == 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
        return ConversionFailure{ConversionError::EncodeFailed, {}};
    }
    for (const JpegProfileSegment& s : segments) {
        if (s.payload.size() > 65533) return ConversionFailure{ConversionError::MetadataTooLarge, {}};
    }

    // A restart interval counts MCUs in 16 bits; eight MCU rows (64 pixel rows) at most.
    const unsigned mcus_per_row = (width + 7) / 8;
    const unsigned mcu_rows = std::clamp(65535U / mcus_per_row, 1U, 8U);
    const std::uint32_t strip_rows = 8 * mcu_rows;
    const std::uint32_t strips = (height + strip_rows - 1) / strip_rows;
    if (!own_counting) {
        return encode_by_libjpeg(rows, segments, sink, progress, components, space,
                                 strips > 1 ? mcu_rows * mcus_per_row : 0);
    }
    const unsigned threads = usable_cores();
    const std::size_t strip_bytes = rows.row_bytes() * strip_rows;
    const std::size_t in_flight = std::clamp<std::size_t>(strip_budget / (2 * strip_bytes), 1, threads + 1);
    // The last strips the counting pass reads stay for the encoding pass, which then need
    // not read them again: a source read from the top stops before them, and a picture
    // that fits is read once.
    const std::uint32_t kept_from =
        strips - static_cast<std::uint32_t>(std::min<std::size_t>(strips, keeping.keep_bytes / strip_bytes));
    std::vector<std::unique_ptr<StripRows>> kept(strips - kept_from);
    // Where the source can read each strip again on its own, the second pass holds no
    // strip's rows, only a band of them, libjpeg's eight rows and the strip's encoded
    // bytes (room for three quarters of its samples, about what quality 100 takes of a
    // photo, made at once so that the bytes are not copied as they grow).
    const bool strips_apart = kept_from > 0 && rows.keep_strip_starts(strip_rows);
    const std::size_t encoded_room = strip_bytes / 4 * 3;
    const std::size_t in_flight_apart = std::clamp<std::size_t>(
        strip_budget * 2 / 3 / (encoded_room + rows.row_bytes() * (band_rows + 8)), 1, threads + 1);

    Tables tables{};
    SymbolCounts counts;
    const auto cannot_write = ConversionFailure{ConversionError::CannotWrite, {}};

    // One pass over all strips; `finish` takes each finished strip in order.
    const auto run = [&](bool encoding, double progress_from,
                         const std::function<std::optional<ConversionFailure>(Strip&, std::uint32_t)>& finish)
        -> std::optional<ConversionFailure> {
        std::deque<std::pair<std::unique_ptr<Strip>, std::future<void>>> pending;
        std::optional<ConversionFailure> failure;
        std::uint32_t finished = 0;
        const auto finish_oldest = [&]() -> std::optional<ConversionFailure> {
            auto [strip, done] = std::move(pending.front());
            pending.pop_front();
            done.get();
            if (strip->failure) return strip->failure;
            if (auto f = finish(*strip, finished)) return f;
            ++finished;
            if (progress && !progress(progress_from + 0.5 * static_cast<double>(finished) / strips)) {
                return ConversionFailure{ConversionError::Cancelled, {}};
            }
            return std::nullopt;
        };
        const bool apart = encoding && strips_apart;
        for (std::uint32_t k = 0; k < strips && !failure; ++k) {
            const std::uint32_t count = std::min(strip_rows, height - k * strip_rows);
            auto strip = std::make_unique<Strip>();
            if (encoding && k >= kept_from) {
                strip->held = std::move(kept[k - kept_from]);
                (void)strip->held->restart();
            } else if (apart) {
                strip->own = rows.strip(k * strip_rows, count);
                if (!strip->own) {
                    failure = ConversionFailure{ConversionError::DecodeFailed, {}};
                    break;
                }
            } else {
                strip->held = std::make_unique<StripRows>(width, count, layout);
                if ((failure = rows.read(strip->held->data(), count))) break;
            }
            Strip* s = strip.get();
            s->pass.rows = s->own ? s->own.get() : static_cast<RowSource*>(s->held.get());
            if (encoding) {
                s->out.reserve(encoded_room);
                s->sink = [s](std::span<const std::uint8_t> b) {
                    s->out.insert(s->out.end(), b.begin(), b.end());
                    return true;
                };
                s->pass.destination.sink = &s->sink;
                s->pass.tables = &tables;
                if (k == 0) {
                    s->pass.segments = segments;
                    s->pass.restart_interval = strips > 1 ? mcu_rows * mcus_per_row : 0;
                }
            }
            pending.emplace_back(std::move(strip), start_beside([s, components, space] {
                                     s->failure = pass(s->pass, components, space);
                                 }));
            if (pending.size() >= (apart ? in_flight_apart : in_flight)) failure = finish_oldest();
        }
        while (!pending.empty()) {
            if (failure) {
                pending.front().second.wait();
                pending.pop_front();
            } else {
                failure = finish_oldest();
            }
        }
        return failure;
    };

    auto failure = run(false, 0, [&](Strip& strip, std::uint32_t k) -> std::optional<ConversionFailure> {
        for (int t = 0; t < NUM_HUFF_TBLS; ++t) {
            for (int i = 0; i < 257; ++i) {
                counts.dc[t][i] += strip.pass.counts.dc[t][i];
                counts.ac[t][i] += strip.pass.counts.ac[t][i];
            }
        }
        if (k >= kept_from) kept[k - kept_from] = std::move(strip.held);
        return std::nullopt;
    });
    if (failure) return failure;
    // A table no component uses (chroma, for grey) keeps libjpeg's standard one.
    const auto used = [](const std::array<long, 257>& freq) {
        return std::any_of(freq.begin(), freq.end(), [](long n) { return n > 0; });
    };
    for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
        if (used(counts.dc[i])) optimal_table(counts.dc[i], tables.table[i].emplace());
        if (used(counts.ac[i])) optimal_table(counts.ac[i], tables.table[NUM_HUFF_TBLS + i].emplace());
    }

    if (!strips_apart && kept_from > 0) {
        if (auto f = rows.restart()) return f;
    }
    failure = run(true, 0.5, [&](Strip& strip, std::uint32_t k) -> std::optional<ConversionFailure> {
        const auto places = header_places(strip.out);
        if (!places) return ConversionFailure{ConversionError::EncodeFailed, {}};
        std::span<const std::uint8_t> scan(strip.out.data() + places->scan, strip.out.size() - places->scan - 2);
        if (k == 0) {
            // The first strip's header is the picture's, but for the height.
            strip.out[places->height] = static_cast<std::uint8_t>(height >> 8);
            strip.out[places->height + 1] = static_cast<std::uint8_t>(height);
            if (!sink(std::span<const std::uint8_t>(strip.out.data(), places->scan))) return cannot_write;
        } else {
            const std::uint8_t restart[2] = {0xFF, static_cast<std::uint8_t>(0xD0 + (k - 1) % 8)};
            if (!sink(restart)) return cannot_write;
        }
        if (!sink(scan)) return cannot_write;
        return std::nullopt;
    });
    if (failure) return failure;
    const std::uint8_t end[2] = {0xFF, 0xD9};
    if (!sink(end)) return cannot_write;
    return std::nullopt;
}

}  // namespace korvane
