#include "core/codecs/png_encode.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <zlib.h>

#include "core/codecs/png_band.hpp"
#include "core/io/worker_threads.hpp"

namespace korvane {
namespace {

constexpr std::uint32_t dots_per_metre_300dpi = 11811;
constexpr std::size_t bytes_in_flight = std::size_t{48} << 20;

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

// A band read, and its work on a worker. The work ends before the band goes (members
// are destroyed in reverse: a future of std::async waits for its task).
struct BandInFlight {
    std::unique_ptr<Band> band;
    std::future<void> work;
};

// The bands between the thread that reads the rows and the one that writes the file: at
// most `held` bands exist at once, and those written come back to be read into again.
class BandFlow {
public:
    explicit BandFlow(std::size_t held) : held_(held) {}

    // For the reading: a band to read into; null once the flow stopped, or where every
    // band is held and `wait` is false.
    std::unique_ptr<Band> take(bool wait) {
        std::unique_lock lock(mutex_);
        if (wait) changed_.wait(lock, [&] { return stopped_ || !spare_.empty() || made_ < held_; });
        if (stopped_) return nullptr;
        if (!spare_.empty()) {
            auto band = std::move(spare_.back());
            spare_.pop_back();
            return band;
        }
        if (made_ == held_) return nullptr;
        ++made_;
        lock.unlock();
        return std::make_unique<Band>();
    }
    // For the reading: a band read, its work started.
    void pass(BandInFlight band) {
        const std::lock_guard lock(mutex_);
        ready_.push_back(std::move(band));
        changed_.notify_all();
    }
    // For the reading: nothing more comes, since the rows ended, or failed with `failure`
    // or threw `thrown`.
    void end(std::optional<ConversionFailure> failure = std::nullopt, std::exception_ptr thrown = nullptr) {
        const std::lock_guard lock(mutex_);
        if (ended_) return;
        ended_ = true;
        failure_ = std::move(failure);
        thrown_ = std::move(thrown);
        changed_.notify_all();
    }

    // For the writing: the oldest band read, or none once the reading ended (or failed)
    // and no band read waits.
    std::optional<BandInFlight> next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !ready_.empty() || ended_; });
        if (failure_ || thrown_ || ready_.empty()) return std::nullopt;
        BandInFlight oldest = std::move(ready_.front());
        ready_.pop_front();
        return oldest;
    }
    // For the writing: a band written, to be read into again.
    void give_back(std::unique_ptr<Band> band) {
        const std::lock_guard lock(mutex_);
        spare_.push_back(std::move(band));
        changed_.notify_all();
    }
    // The reading takes no band more.
    void stop() {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }
    // What ended the reading early, once it ended: rethrows what it threw.
    std::optional<ConversionFailure> reading_failure() {
        const std::lock_guard lock(mutex_);
        if (thrown_) std::rethrow_exception(thrown_);
        return failure_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::size_t held_;
    std::size_t made_ = 0;
    std::vector<std::unique_ptr<Band>> spare_;
    std::deque<BandInFlight> ready_;
    bool stopped_ = false, ended_ = false;
    std::optional<ConversionFailure> failure_;
    std::exception_ptr thrown_;
};

// Reads the rows a band at a time into the flow's bands and starts each band's work.
class BandReader {
public:
    BandReader(RowSource& rows, BandFlow& flow, std::uint32_t band_rows)
        : rows_(rows), flow_(flow), band_rows_(band_rows), row_bytes_(rows.row_bytes()),
          bpp_(bytes_per_pixel(rows.layout())), above_(row_bytes_, 0) {}

    // Reads the next band; false once the rows are read to the end (or failed, or the flow
    // stopped) or, without `wait`, while every band is held.
    bool read_next(bool wait) {
        try {
            return read(wait);
        } catch (...) {
            // On a thread of its own nothing may leave: the writing rethrows it.
            flow_.end(std::nullopt, std::current_exception());
            return false;
        }
    }

private:
    bool read(bool wait) {
        if (y_ == rows_.height()) {
            flow_.end();
            return false;
        }
        std::unique_ptr<Band> band = flow_.take(wait);
        if (!band) return false;
        band->rows = std::min(band_rows_, rows_.height() - y_);
        band->last = y_ + band->rows == rows_.height();
        const std::size_t band_bytes = std::size_t{band->rows} * row_bytes_;
        if (band->raw.size() < band_bytes) band->raw.resize(band_bytes);
        if (auto failure = rows_.read(band->raw.data(), band->rows)) {
            flow_.end(std::move(failure));
            return false;
        }
        band->above = above_;
        const auto last_row = band->raw.begin() + static_cast<std::ptrdiff_t>(band_bytes - row_bytes_);
        std::copy(last_row, last_row + static_cast<std::ptrdiff_t>(row_bytes_), above_.begin());
        y_ += band->rows;
        Band* work = band.get();
        auto started = start_beside([work, row_bytes = row_bytes_, bpp = bpp_] { compress_band(*work, row_bytes, bpp); });
        flow_.pass(BandInFlight{std::move(band), std::move(started)});
        return true;
    }

    RowSource& rows_;
    BandFlow& flow_;
    const std::uint32_t band_rows_;
    const std::size_t row_bytes_, bpp_;
    std::uint32_t y_ = 0;
    std::vector<std::uint8_t> above_;  // the last row read, zeros before the first
};

// The thread that reads the bands, stopped and joined however the writing ends.
class ReadingThread {
public:
    ReadingThread(BandReader& reader, BandFlow& flow)
        : flow_(flow), thread_(start_thread([&reader] {
              while (reader.read_next(true)) {
              }
          })) {}
    ~ReadingThread() { finish(); }
    ReadingThread(const ReadingThread&) = delete;
    ReadingThread& operator=(const ReadingThread&) = delete;

    // False where the system gave no thread: the writing reads the bands itself.
    bool running() const { return thread_.joinable(); }
    void finish() {
        flow_.stop();
        if (thread_.joinable()) thread_.join();
    }

private:
    BandFlow& flow_;
    std::thread thread_;
};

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
    const unsigned threads = bands.threads > 0 ? bands.threads : usable_cores();
    // One band being read, one being written, and one on each worker.
    const std::size_t held = threads + 2;
    // Raw, filtered and deflated copies of each band held share the budget.
    const std::size_t per_band = bytes_in_flight / (3 * held);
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

    // Writes a band as an IDAT of its own once its work is done.
    const auto write_band = [&](BandInFlight& next) -> std::optional<ConversionFailure> {
        next.work.get();
        const Band& band = *next.band;
        if (!band.ok) return ConversionFailure{ConversionError::EncodeFailed, {}};
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filtered_size));
        std::vector<std::uint8_t> trailer;
        if (band.last) put_u32(trailer, static_cast<std::uint32_t>(adler));
        const std::span<const std::uint8_t> header = first ? std::span<const std::uint8_t>(zlib_header)
                                                           : std::span<const std::uint8_t>();
        first = false;
        const std::span<const std::uint8_t> deflated(band.deflated.data(), band.deflated_size);
        if (!write_chunk(sink, "IDAT", {{header}, {deflated, band.deflated_crc}, {trailer}})) return cannot_write;
        written_rows += band.rows;
        if (progress && !progress(static_cast<double>(written_rows) / height)) {
            return ConversionFailure{ConversionError::Cancelled, {}};
        }
        return std::nullopt;
    };

    // The decoder is the one step that cannot be split up: it reads on a thread of its
    // own and never waits for the writes, which stay on this thread with the progress.
    BandFlow flow(held);
    BandReader reader(rows, flow, band_rows);
    ReadingThread reading(reader, flow);
    std::optional<ConversionFailure> failure;
    while (!failure) {
        if (!reading.running()) {
            while (reader.read_next(false)) {
            }
        }
        auto next = flow.next();
        if (!next) break;
        failure = write_band(*next);
        flow.give_back(std::move(next->band));
    }
    reading.finish();
    if (failure) return failure;
    if ((failure = flow.reading_failure())) return failure;
    if (!write_chunk(sink, "IEND", {})) return cannot_write;
    return std::nullopt;
}

}  // namespace korvane
