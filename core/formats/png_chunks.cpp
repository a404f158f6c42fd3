#include "core/formats/png_chunks.hpp"

#include <algorithm>
#include <future>

#include "core/formats/byte_order.hpp"
#include "core/io/crc32.hpp"
#include "core/io/worker_threads.hpp"

namespace korvane {

bool starts_as_png(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 8 && std::equal(std::begin(png_signature), std::end(png_signature), bytes.begin());
}

std::optional<PngChunk> PngChunkCursor::next() {
    std::uint8_t frame[8];
    if (!file_.read(at_, frame)) return std::nullopt;
    PngChunk chunk;
    chunk.offset = static_cast<std::size_t>(at_);
    chunk.length = *get_u32(frame, 0, ByteOrder::Big);
    std::copy_n(frame + 4, 4, chunk.type);
    chunk.whole = fits(static_cast<std::size_t>(file_.size()), at_ + 8, std::uint64_t{chunk.length} + 4);
    // Past a chunk that is not whole the cursor is past the end, so it stops there.
    at_ = chunk.end();
    return chunk;
}

namespace {

bool is_letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// True when every critical chunk of `chunks` carries its CRC. A large file's image data
// come in thousands of small IDATs (libpng writes 8 KiB each), so the chunks are split
// into runs of about equal size that are checked on every core.
bool critical_crcs_match(std::span<const std::uint8_t> file, std::span<const PngChunk> chunks) {
    const auto run_matches = [file](std::span<const PngChunk> run) {
        return std::all_of(run.begin(), run.end(),
                           [file](const PngChunk& c) { return !c.critical() || png_crc_matches(file, c); });
    };
    std::uint64_t total = 0;
    for (const PngChunk& c : chunks) total += c.critical() ? c.length : 0;
    const std::size_t threads = crc_threads_for(total);
    if (threads <= 1) return run_matches(chunks);

    std::vector<std::span<const PngChunk>> runs;
    const std::uint64_t share = total / threads;
    std::size_t from = 0;
    std::uint64_t in_run = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        in_run += chunks[i].critical() ? chunks[i].length : 0;
        if (in_run >= share && runs.size() + 1 < threads) {
            runs.push_back(chunks.subspan(from, i + 1 - from));
            from = i + 1, in_run = 0;
        }
    }
    runs.push_back(chunks.subspan(from));
    // The first run is this thread's; where no thread is to be had, the rest too.
    std::vector<std::future<bool>> others;
    others.reserve(runs.size() - 1);
    for (std::size_t i = 1; i < runs.size(); ++i) {
        others.push_back(start_beside([&run_matches, run = runs[i]] { return run_matches(run); }));
    }
    bool all = run_matches(runs.front());
    for (auto& other : others) all = other.get() && all;
    return all;
}

}  // namespace

std::variant<std::vector<PngChunk>, TailSearch> png_chunks_after_image_data(FileEnd end,
                                                                            std::uint64_t image_data_from,
                                                                            std::size_t max_scan) {
    const std::span<const std::uint8_t> bytes = end.bytes;
    const std::uint64_t size = end.file_size();
    if (size < sizeof png_signature + sizeof png_iend_chunk || image_data_from >= size) return TailSearch::NotFound;
    if (bytes.size() < sizeof png_iend_chunk) return TailSearch::NeedsEarlierBytes;
    if (!std::equal(std::begin(png_iend_chunk), std::end(png_iend_chunk), bytes.end() - sizeof png_iend_chunk)) return TailSearch::NotFound;
    std::vector<PngChunk> chunks;
    PngChunk last;
    last.offset = bytes.size() - sizeof png_iend_chunk;
    std::copy_n("IEND", 4, last.type);
    last.whole = true;
    chunks.push_back(last);

    // `start` is where the earliest chunk found so far begins in the file; the one before
    // it ends there. Every turn either looks one byte further back or moves `start` back
    // by at least 12 bytes, never below the first IDAT, so the search ends.
    std::uint64_t start = size - sizeof png_iend_chunk, length = 0;
    std::size_t scanned = 0;
    while (scanned < max_scan) {
        if (image_data_from + 12 + length > start) return TailSearch::NotFound;
        const std::uint64_t at = start - 12 - length;
        if (at < end.offset) return TailSearch::NeedsEarlierBytes;
        const auto here = static_cast<std::size_t>(at - end.offset);
        const auto type = bytes.subspan(here + 4, 4);
        if (*get_u32(bytes, here, ByteOrder::Big) == length && std::all_of(type.begin(), type.end(), is_letter)) {
            PngChunk chunk;
            chunk.offset = here;
            chunk.length = static_cast<std::uint32_t>(length);
            std::copy_n(type.begin(), 4, chunk.type);
            chunk.whole = true;
            if (chunk.is("IDAT")) {
                std::reverse(chunks.begin(), chunks.end());
                return chunks;
            }
            chunks.push_back(chunk);
            start = at;
            length = 0;
            continue;
        }
        ++length;
        ++scanned;
    }
    return TailSearch::NotFound;
}

bool png_crc_matches(std::span<const std::uint8_t> file, const PngChunk& chunk) {
    return crc32(file.subspan(chunk.offset + 4, std::size_t{chunk.length} + 4)) ==
           *get_u32(file, chunk.end() - 4, ByteOrder::Big);
}

std::variant<std::vector<PngChunk>, StructureError> walk_png_chunks(std::span<const std::uint8_t> bytes, PngCrcs crcs) {
    if (!starts_as_png(bytes)) {
        return StructureError::UnsupportedFormat;
    }
    std::vector<PngChunk> chunks;
    // The CRCs are checked once the walk has gone as far as it goes, all at once; a
    // damaged chunk before the point where a walk ends early makes the file damaged.
    const auto crcs_fail = [&] { return crcs == PngCrcs::CheckCritical && !critical_crcs_match(bytes, chunks); };
    const auto ends_early = [&] { return crcs_fail() ? StructureError::Damaged : StructureError::EndsEarly; };
    bool seen_idat = false;
    PngChunkCursor cursor(bytes);
    while (const auto chunk = cursor.next()) {
        if (!fits(bytes.size(), chunk->offset, 12)) {
            return ends_early();  // not even room for an empty chunk's CRC
        }
        if (chunk->length > max_png_length) {
            return StructureError::Damaged;
        }
        if (!chunk->whole) {
            return ends_early();
        }
        const bool first = chunks.empty();
        if (first != chunk->is("IHDR") || (first && chunk->length != 13)) {
            return StructureError::Damaged;
        }
        seen_idat = seen_idat || chunk->is("IDAT");
        chunks.push_back(*chunk);
        if (chunk->is("IEND")) {
            // Such a file is damaged however well its lengths fit.
            if (!seen_idat || crcs_fail()) return StructureError::Damaged;
            return chunks;
        }
    }
    return ends_early();
}

void append_png_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()), ByteOrder::Big);
    const std::size_t crc_from = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    const std::uint32_t crc = crc32(std::span<const std::uint8_t>(out).subspan(crc_from));
    put_u32(out, crc, ByteOrder::Big);
}

}  // namespace korvane
