#include "core/measure/source_analysis.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/formats/data_completeness.hpp"
#include "core/formats/file_pieces.hpp"
#include "core/formats/png_chunks.hpp"
#include "core/formats/png_header.hpp"
#include "core/formats/tiff_header.hpp"
#include "core/io/block_cached_source.hpp"

namespace korvane {
namespace {

using Result = std::variant<Analysis, Failure>;
using Bytes = std::vector<std::uint8_t>;

// Room for the longest signature (WebP's 12 bytes) in a head, for IEND in a tail.
constexpr std::size_t min_piece = 16;

std::uint64_t grown(std::uint64_t length, std::uint64_t size) { return length > size / 4 ? size : length * 4; }

Result whole_file(ByteSource& source) {
    const auto bytes = source.read(0, static_cast<std::size_t>(source.size()));
    if (!bytes) return Failure::Unreadable;
    return analyse_bytes(*bytes);
}

bool cut_off(const HeaderResult& header) {
    const auto* error = std::get_if<HeaderError>(&header);
    return error != nullptr && *error == HeaderError::Damaged;
}

// Where the IDAT chunks that follow the first one end, found by reading their frames
// alone (eight bytes a chunk): the offsets of the last IDAT stepped over and of the frame
// after it, which is another chunk's, or one that is cut off or cannot be read, where the
// steps through the whole file stop too. nullopt where there is no IDAT to step over, the
// frames cannot be read, or there are too many of them to step over one by one.
struct ImageDataEnd {
    std::uint64_t last_idat = 0;
    std::uint64_t after = 0;
};

std::optional<ImageDataEnd> step_over_image_data(ByteSource& source, std::uint64_t at) {
    constexpr int max_steps = 1 << 14;  // 12-byte chunks could otherwise take millions of reads
    const std::uint64_t size = source.size();
    std::optional<ImageDataEnd> end;
    for (int step = 0; step < max_steps; ++step) {
        if (at + 8 > size) return end ? std::optional{ImageDataEnd{end->last_idat, at}} : std::nullopt;
        const auto frame = source.read(at, 8);
        if (!frame) return std::nullopt;
        const std::uint8_t* f = frame->data();
        const std::uint32_t length = (std::uint32_t{f[0]} << 24) | (std::uint32_t{f[1]} << 16) |
                                     (std::uint32_t{f[2]} << 8) | f[3];
        const bool idat = f[4] == 'I' && f[5] == 'D' && f[6] == 'A' && f[7] == 'T';
        if (!idat || length > max_png_length || at + 12 + std::uint64_t{length} > size) {
            return end ? std::optional{ImageDataEnd{end->last_idat, at}} : std::nullopt;
        }
        end = ImageDataEnd{at, 0};
        at += 12 + std::uint64_t{length};
    }
    return std::nullopt;
}

// A PNG's fields after its image data, from its last bytes: more of them while the search
// back from IEND asks for them; where it gives up (an IDAT longer than it looks back),
// the IDATs are stepped over frame by frame and the rest read from the last of them on,
// or else everything from the first IDAT's end on.
Result analyse_png_end(ByteSource& source, const PieceSizes& sizes, const PngStart& start, Bytes& head) {
    const std::uint64_t size = source.size();
    for (std::uint64_t length = std::max(sizes.tail, min_piece); length < size;) {
        const auto tail = source.read(size - length, static_cast<std::size_t>(length));
        if (!tail) return Failure::Unreadable;
        if (!data_whole_by_ends(head, *tail)) break;  // its data are walked anyway
        const auto end = read_png_end(start, {*tail, size - length});
        if (const auto* error = std::get_if<HeaderError>(&end)) return analyse_header(*error, std::nullopt);
        if (const auto* info = std::get_if<ImageInfo>(&end)) return analyse_header(*info, std::nullopt);
        if (std::get<TailSearch>(end) == TailSearch::NotFound) {
            // The chunks after the image data are what the steps from the first IDAT's
            // end meet once the IDATs are passed, and an IDAT declares nothing.
            if (const auto data_end = step_over_image_data(source, start.after_image_data)) {
                const auto rest = source.read(data_end->last_idat, static_cast<std::size_t>(size - data_end->last_idat));
                if (!rest) return Failure::Unreadable;
                PngStart from_there = start;
                from_there.after_image_data = data_end->after;
                const auto stepped = read_png_end(from_there, {*rest, data_end->last_idat});
                if (const auto* error = std::get_if<HeaderError>(&stepped)) return analyse_header(*error, std::nullopt);
                if (const auto* info = std::get_if<ImageInfo>(&stepped)) return analyse_header(*info, std::nullopt);
            }
            length = size - start.after_image_data;  // it lies before the end read so far
        } else {
            length = grown(length, size);
        }
    }
    head = {};
    return whole_file(source);
}

// A TIFF's directories lie anywhere, most often after its image data: they are read
// where they lie, and nothing of its image data is read.
Result analyse_tiff(ByteSource& source) {
    BlockCachedSource cached(source);
    const auto header = read_tiff(FilePieces(cached));
    if (!source.unchanged()) return Failure::Unreadable;
    return analyse_header(header, std::nullopt);
}

}  // namespace

Result analyse_source(ByteSource& source, const PieceSizes& sizes) {
    const std::uint64_t size = source.size();
    if (size <= sizes.whole_up_to) return whole_file(source);
    std::uint8_t start[4] = {};
    const auto first = std::span(start, static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof start)));
    if (!source.read_into(0, first)) return Failure::Unreadable;
    if (starts_as_tiff(first)) return analyse_tiff(source);

    // Every header reader looks at nothing past the headers and calls a header cut off by
    // the end of its bytes Damaged, so any other answer from the file's first bytes is the
    // whole file's: they grow only while the answer is Damaged. (A PNG's reader reads the
    // chunks after its image data too; read_png_start() is the part before them.)
    Bytes head;
    HeaderResult header = HeaderError::Damaged;
    std::optional<PngStart> png;
    for (std::uint64_t length = std::max(sizes.head, min_piece);; length = grown(length, size)) {
        if (length >= size) {
            head = {};
            return whole_file(source);
        }
        auto read = source.read(0, static_cast<std::size_t>(length));
        if (!read) return Failure::Unreadable;
        head = std::move(*read);
        if (starts_as_png(head)) {
            auto png_start = read_png_start(head);
            if (auto* found = std::get_if<PngStart>(&png_start)) {
                png = std::move(*found);
                break;
            }
            header = std::get<HeaderError>(png_start);
        } else {
            header = read_image_header(head);
        }
        if (!cut_off(header)) break;
    }
    if (png) return analyse_png_end(source, sizes, *png, head);
    if (!std::holds_alternative<ImageInfo>(header)) return analyse_header(header, std::nullopt);

    // A JPEG's data are whole when it ends with EOI (its last bytes; the file is longer
    // than the head read); otherwise its scans are walked.
    const auto tail = source.read(size - min_piece, min_piece);
    if (!tail) return Failure::Unreadable;
    if (data_whole_by_ends(head, *tail)) return analyse_header(header, std::nullopt);
    head = {};
    return whole_file(source);
}

}  // namespace korvane
