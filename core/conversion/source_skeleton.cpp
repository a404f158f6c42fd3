#include "core/conversion/source_skeleton.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/conversion/read_back_check.hpp"
#include "core/formats/byte_order.hpp"
#include "core/formats/image_header.hpp"
#include "core/formats/jpeg_segments.hpp"
#include "core/formats/mpf_index.hpp"
#include "core/formats/png_chunks.hpp"
#include "core/io/crc32.hpp"
#include "core/io/file_reader.hpp"

namespace korvane {

void SourceSkeleton::hold(std::span<const std::uint8_t> held, std::uint64_t source_at) {
    if (held.empty()) return;
    if (!stretches_.empty() && stretches_.back().held &&
        stretches_.back().source_at + stretches_.back().source_size == source_at) {
        stretches_.back().size += held.size();
        stretches_.back().source_size += held.size();
    } else {
        stretches_.push_back({bytes_.size(), held.size(), source_at, held.size(), true});
    }
    bytes_.insert(bytes_.end(), held.begin(), held.end());
}

void SourceSkeleton::stand_in(std::span<const std::uint8_t> stand_in, std::uint64_t source_at,
                              std::uint64_t source_size) {
    stretches_.push_back({bytes_.size(), stand_in.size(), source_at, source_size, false});
    bytes_.insert(bytes_.end(), stand_in.begin(), stand_in.end());
}

bool SourceSkeleton::source_parts(std::uint64_t from, std::uint64_t size, std::vector<FilePart>& out) const {
    const auto add = [&out](std::uint64_t offset, std::uint64_t length) {
        if (!out.empty() && out.back().from_source && out.back().offset + out.back().length == offset) {
            out.back().length += length;
        } else {
            out.push_back(FilePart::of_source(offset, length));
        }
    };
    const std::uint64_t end = from + size;
    auto it = std::upper_bound(stretches_.begin(), stretches_.end(), from,
                               [](std::uint64_t at, const Stretch& s) { return at < s.at; });
    if (it != stretches_.begin()) --it;
    for (; from < end && it != stretches_.end(); ++it) {
        const Stretch& s = *it;
        if (s.held) {
            const std::uint64_t n = std::min(end, s.at + s.size) - from;
            add(s.source_at + (from - s.at), n);
            from += n;
        } else {
            if (from != s.at || end < s.at + s.size) return false;
            add(s.source_at, s.source_size);
            from = s.at + s.size;
        }
    }
    return from >= end;
}

namespace {

// The window the source is read through, and the size of a JPEG's first head.
constexpr std::size_t window_size = std::size_t{4} << 20;
constexpr std::size_t first_head = std::size_t{64} << 10;
// Ancillary chunks and bytes after the end larger than this are left out, when no
// reader looks into them.
constexpr std::uint64_t leave_out_above = std::uint64_t{64} << 10;

// Reads the source forward through one window, asking the caller's progress before each
// refill.
class Reader {
public:
    Reader(ByteSource& source, const std::function<bool(double)>& going_on)
        : source_(source), going_on_(going_on), size_(source.size()) {}

    std::uint64_t size() const { return size_; }

    // The `n` bytes at `at` (n at most window_size, within the file); nullopt where they
    // cannot be read or the caller asked to stop (refusal() says which).
    std::optional<std::span<const std::uint8_t>> bytes(std::uint64_t at, std::size_t n) {
        if (at < start_ || at + n > start_ + filled_) {
            if (going_on_ && !going_on_(size_ == 0 ? 1.0 : static_cast<double>(at) / static_cast<double>(size_))) {
                refusal_ = SkeletonRefusal::Stopped;
                return std::nullopt;
            }
            if (window_.empty()) window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size_, window_size)));
            start_ = at;
            filled_ = static_cast<std::size_t>(std::min<std::uint64_t>(window_.size(), size_ - at));
            if (n > filled_ || !source_.read_into(at, std::span(window_.data(), filled_))) {
                filled_ = 0;
                refusal_ = SkeletonRefusal::Unreadable;
                return std::nullopt;
            }
        }
        return std::span<const std::uint8_t>(window_).subspan(static_cast<std::size_t>(at - start_), n);
    }

    // Holds [from, to) of the source in `skeleton`, window by window; a skeleton that
    // would grow past what a file held whole may take is refused (TooLarge).
    bool hold(SourceSkeleton& skeleton, std::uint64_t from, std::uint64_t to) {
        if (to - from > max_file_bytes - std::min<std::uint64_t>(skeleton.bytes().size(), max_file_bytes)) {
            refusal_ = SkeletonRefusal::TooLarge;
            return false;
        }
        while (from < to) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, window_size));
            const auto piece = bytes(from, n);
            if (!piece) return false;
            skeleton.hold(*piece, from);
            from += n;
        }
        return true;
    }

    // The CRC-32 of [from, to), window by window.
    std::optional<std::uint32_t> crc(std::uint64_t from, std::uint64_t to) {
        std::uint32_t crc = 0;
        while (from < to) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, window_size));
            const auto piece = bytes(from, n);
            if (!piece) return std::nullopt;
            crc = crc32(*piece, crc);
            from += n;
        }
        return crc;
    }

    SkeletonRefusal refusal() const { return refusal_; }

private:
    ByteSource& source_;
    const std::function<bool(double)>& going_on_;
    std::uint64_t size_;
    std::vector<std::uint8_t> window_;
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
    SkeletonRefusal refusal_ = SkeletonRefusal::Unreadable;
};

// The bytes after the end of the image ([from, size)): held where they are few, else
// their first byte stands in for all of them (they are kept whole, never read).
bool end_after(Reader& reader, SourceSkeleton& skeleton, std::uint64_t from) {
    const std::uint64_t size = reader.size();
    if (from >= size) return true;
    if (size - from <= leave_out_above) return reader.hold(skeleton, from, size);
    const auto first = reader.bytes(from, 1);
    if (!first) return false;
    skeleton.stand_in(*first, from, size - from);
    return true;
}

// Any file held whole, as its retag reads it.
SkeletonResult whole(ByteSource& source, Reader& reader) {
    if (source.size() > max_file_bytes) return SkeletonRefusal::TooLarge;
    SourceSkeleton skeleton;
    skeleton.reserve(source.size());
    if (!reader.hold(skeleton, 0, source.size())) return reader.refusal();
    return skeleton;
}

// The header up to the end of the first SOS, read in heads four times as long each time
// until the segments reach it (`mpf`: one of them is an MPO's index); nullopt where the
// segments fail first, `head` then holding the bytes that show it.
std::variant<std::optional<std::uint64_t>, SkeletonRefusal> jpeg_header_end(ByteSource& source,
                                                                           std::vector<std::uint8_t>& head, bool& mpf) {
    const std::uint64_t size = source.size();
    for (std::uint64_t length = std::min<std::uint64_t>(size, first_head);; length = std::min(size, length * 4)) {
        if (length > max_file_bytes) return SkeletonRefusal::TooLarge;
        head.resize(static_cast<std::size_t>(length));
        if (!source.read_into(0, head)) return SkeletonRefusal::Unreadable;
        JpegSegmentCursor cursor{std::span<const std::uint8_t>(head)};
        mpf = false;
        for (;;) {
            const auto step = cursor.next();
            if (const auto* error = std::get_if<StructureError>(&step)) {
                // Cut off by the head, not by the file: a longer head.
                if (*error == StructureError::EndsEarly && length < size) break;
                return std::nullopt;
            }
            const auto& segment = std::get<JpegSegment>(step);
            mpf = mpf || segment.is(head, jpeg_marker::APP2, mpf_id);
            if (segment.marker == jpeg_marker::SOS) return std::optional<std::uint64_t>(segment.offset + segment.size);
        }
    }
}

// JPEG: the header as it stands, EOI in place of the entropy-coded data (which are
// searched for their end as the walk searches them), and what follows the first
// picture. An MPO's first picture is held whole for the retag: its index's offsets are
// judged against where that picture ends. A file whose walk fails gets a skeleton that fails it alike:
// the header as far as it goes, and no EOI or SOI in place of the data.
SkeletonResult jpeg_skeleton(ByteSource& source, Reader& reader, SkeletonUse use) {
    SourceSkeleton skeleton;
    std::vector<std::uint8_t> head;
    bool mpf = false;
    const auto header = jpeg_header_end(source, head, mpf);
    if (const auto* refusal = std::get_if<SkeletonRefusal>(&header)) return *refusal;
    const auto scan_data = std::get<std::optional<std::uint64_t>>(header);
    if (!scan_data) {
        skeleton.hold(head, 0);
        return skeleton;
    }
    head.resize(static_cast<std::size_t>(*scan_data));
    skeleton.hold(head, 0);
    const std::uint64_t size = reader.size();
    const std::uint8_t eoi[] = {0xFF, jpeg_marker::EOI};
    // The header's own faults come first, as in the walk of the whole file.
    head.insert(head.end(), std::begin(eoi), std::end(eoi));
    const auto walked = walk_jpeg(head);
    if (std::holds_alternative<StructureError>(walked)) {
        skeleton.stand_in(eoi, *scan_data, size - *scan_data);
        return skeleton;
    }

    JpegEndSearch search(std::get<JpegLayout>(walked).scan_start, size);
    std::variant<std::uint64_t, StructureError> found = StructureError::EndsEarly;
    for (;;) {
        const std::uint64_t at = search.position();
        const auto window = reader.bytes(at, static_cast<std::size_t>(std::min<std::uint64_t>(size - at, window_size)));
        if (!window) return reader.refusal();
        if (auto step = search.step(*window)) {
            found = *step;
            break;
        }
    }
    if (const auto* error = std::get_if<StructureError>(&found)) {
        if (*error != StructureError::EndsEarly) {
            const std::uint8_t soi[] = {0xFF, jpeg_marker::SOI};
            skeleton.stand_in(soi, *scan_data, size - *scan_data);
        }
        return skeleton;
    }
    const std::uint64_t end = std::get<std::uint64_t>(found);
    if (mpf && use == SkeletonUse::Retag) {
        if (!reader.hold(skeleton, *scan_data, end)) return reader.refusal();
    } else {
        skeleton.stand_in(eoi, *scan_data, end - *scan_data);
    }
    if (!end_after(reader, skeleton, end)) return reader.refusal();
    return skeleton;
}

// Whether a chunk's data are left out: every IDAT's, and a large ancillary chunk's that
// neither the retag nor the header reader looks into (nor, before decoding, the profile
// reading: the ICC profile).
bool left_out(const PngChunk& chunk, SkeletonUse use) {
    if (chunk.is("IDAT")) return chunk.length > 0;
    if (use == SkeletonUse::Decoding && chunk.is("iCCP")) return false;
    return !chunk.critical() && chunk.length > leave_out_above && !png_chunk_read_by_header(chunk);
}

// A chunk of `chunk`'s type without data, whose CRC is good where `good`.
std::vector<std::uint8_t> empty_chunk(const PngChunk& chunk, bool good) {
    std::vector<std::uint8_t> out;
    append_png_chunk(out, chunk.type_name(), {});
    if (!good) out.back() ^= 0x01;
    return out;
}

// PNG: every chunk as it stands but the data left out (a critical one's CRC checked as
// they pass, so that the stand-in's CRC fails where the source's does), and the bytes
// after IEND. A chunk cut off by the end of the file, or longer than PNG allows, ends the
// skeleton with its frame, which the walk refuses as it refuses the source.
SkeletonResult png_skeleton(Reader& reader, SkeletonUse use) {
    const std::uint64_t size = reader.size();
    SourceSkeleton skeleton;
    if (!reader.hold(skeleton, 0, std::min<std::uint64_t>(size, sizeof png_signature))) return reader.refusal();
    std::uint64_t at = sizeof png_signature;
    while (at < size) {
        if (size - at < 8) return reader.hold(skeleton, at, size) ? SkeletonResult(skeleton) : reader.refusal();
        const auto frame_bytes = reader.bytes(at, 8);
        if (!frame_bytes) return reader.refusal();
        const std::vector<std::uint8_t> frame(frame_bytes->begin(), frame_bytes->end());
        const auto chunk = PngChunkCursor(frame, 0).next();
        if (!chunk) return reader.hold(skeleton, at, size) ? SkeletonResult(skeleton) : reader.refusal();
        const std::uint64_t end = at + 12 + std::uint64_t{chunk->length};
        if (chunk->length > max_png_length || end > size) {
            skeleton.stand_in(frame, at, size - at);
            return skeleton;
        }
        if (left_out(*chunk, use)) {
            bool good = true;
            if (chunk->critical()) {
                const auto crc = reader.crc(at + 4, end - 4);
                const auto stored = reader.bytes(end - 4, 4);
                if (!crc || !stored) return reader.refusal();
                good = *crc == *get_u32(*stored, 0, ByteOrder::Big);
            }
            skeleton.stand_in(empty_chunk(*chunk, good), at, end - at);
        } else if (!reader.hold(skeleton, at, end)) {
            return reader.refusal();
        }
        at = end;
        if (chunk->is("IEND")) break;
    }
    if (!end_after(reader, skeleton, at)) return reader.refusal();
    return skeleton;
}

}  // namespace

SkeletonResult source_skeleton(ByteSource& source, const std::function<bool(double)>& going_on, SkeletonUse use) {
    Reader reader(source, going_on);
    std::uint8_t start[12] = {};
    const auto head = std::span(start, static_cast<std::size_t>(std::min<std::uint64_t>(source.size(), sizeof start)));
    if (!source.read_into(0, head)) return SkeletonRefusal::Unreadable;
    switch (format_by_signature(head).value_or(Format::Gif)) {
        case Format::Jpeg: return starts_as_jpeg(head) ? jpeg_skeleton(source, reader, use) : whole(source, reader);
        case Format::Png: return png_skeleton(reader, use);
        default: return whole(source, reader);
    }
}

}  // namespace korvane
