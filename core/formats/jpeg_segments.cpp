#include "core/formats/jpeg_segments.hpp"

#include <cstring>

#include "core/formats/byte_order.hpp"

namespace korvane {
namespace {

using namespace jpeg_marker;

constexpr std::size_t max_payload = 0xFFFF - 2;

// Reads the length field at `at` (just after the marker) and checks it against the
// bytes that remain. Returns the segment's length (field included) or an error.
std::variant<std::size_t, StructureError> segment_length(const FilePieces& file, std::uint64_t at) {
    std::uint8_t field[2];
    if (!file.read(at, field)) {
        return StructureError::EndsEarly;
    }
    const std::size_t length = *get_u16(field, 0, ByteOrder::Big);
    if (length < 2) {
        return StructureError::Damaged;
    }
    if (length > file.size() - at) {
        return StructureError::EndsEarly;
    }
    return length;
}

// From the first SOS on, the whole file in memory: one window.
std::variant<std::size_t, StructureError> find_eoi(std::span<const std::uint8_t> bytes, std::size_t pos) {
    JpegEndSearch search(pos, bytes.size());
    const auto found = search.step(bytes.subspan(pos));
    if (!found) return StructureError::EndsEarly;  // never: the window reaches the end
    if (const auto* error = std::get_if<StructureError>(&*found)) return *error;
    return static_cast<std::size_t>(std::get<std::uint64_t>(*found));
}

}  // namespace

bool JpegSegment::is(std::span<const std::uint8_t> file, std::uint8_t app_marker, std::string_view id) const {
    return marker == app_marker && matches(payload_of(file), 0, id);
}

bool starts_as_jpeg(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == SOI && bytes[2] == 0xFF;
}

std::optional<std::variant<std::uint64_t, StructureError>> JpegEndSearch::step(std::span<const std::uint8_t> window) {
    const std::uint64_t base = at_;
    const std::size_t w = window.size();
    std::size_t i = 0;
    // Every step advances, so the search ends with the data; where a marker or a length
    // field runs past the window, the next window starts at the marker.
    const auto more_from = [&](std::size_t from) {
        at_ = base + from;
        return std::nullopt;
    };
    for (;;) {
        if (base + i >= size_) return StructureError::EndsEarly;
        if (i >= w) return more_from(i);
        // Entropy-coded data are nearly all of a photo; memchr skips to the next marker
        // candidate many bytes at a time, so a retag runs at the speed of copying.
        const void* next = std::memchr(window.data() + i, 0xFF, w - i);
        if (next == nullptr) {
            if (base + w >= size_) return StructureError::EndsEarly;
            return more_from(w);
        }
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - window.data());
        if (base + i + 1 >= size_) return StructureError::EndsEarly;
        if (i + 1 >= w) return more_from(i);
        const std::uint8_t marker = window[i + 1];
        if (marker == 0x00 || marker == 0xFF || is_standalone(marker)) {
            // Stuffed byte or restart marker; a fill byte is looked at again as 0xFF.
            i += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (marker == EOI) return base + i + 2;
        if (marker == SOI) return StructureError::Damaged;
        // A segment between scans: its length, checked as the cursor checks one.
        const std::uint64_t field_at = base + i + 2;
        if (field_at + 2 > size_) return StructureError::EndsEarly;
        if (i + 4 > w) return more_from(i);
        const std::size_t length = *get_u16(window, i + 2, ByteOrder::Big);
        if (length < 2) return StructureError::Damaged;
        if (length > size_ - field_at) return StructureError::EndsEarly;
        i += 2 + length;
    }
}

std::variant<JpegSegment, StructureError> JpegSegmentCursor::next() {
    if (done_) {
        return StructureError::Damaged;
    }
    done_ = true;  // until this step succeeds
    const std::uint64_t size = file_.size();
    std::uint64_t pos = at_;
    if (pos >= size) {
        return StructureError::EndsEarly;
    }
    if (file_.at(pos) != 0xFF) {
        return StructureError::Damaged;
    }
    JpegSegment segment;
    segment.offset = static_cast<std::size_t>(pos);
    while (pos < size && file_.at(pos) == 0xFF) {
        ++pos;  // fill bytes before the marker
    }
    if (pos >= size) {
        return StructureError::EndsEarly;
    }
    segment.marker = file_.at(pos);
    ++pos;
    if (segment.marker == SOI || segment.marker == EOI || segment.marker == 0x00) {
        return StructureError::Damaged;
    }
    if (!is_standalone(segment.marker)) {
        const auto length = segment_length(file_, pos);
        if (const auto* error = std::get_if<StructureError>(&length)) {
            return *error;
        }
        const std::size_t field = std::get<std::size_t>(length);
        segment.payload = static_cast<std::size_t>(pos + 2);
        segment.payload_size = field - 2;
        pos += field;
    }
    segment.size = static_cast<std::size_t>(pos - segment.offset);
    at_ = pos;
    done_ = segment.marker == SOS;
    return segment;
}

std::variant<JpegLayout, StructureError> walk_jpeg(std::span<const std::uint8_t> bytes) {
    if (!starts_as_jpeg(bytes)) {
        return StructureError::UnsupportedFormat;
    }
    JpegLayout layout;
    JpegSegmentCursor cursor(bytes);
    for (;;) {
        auto step = cursor.next();
        if (const auto* error = std::get_if<StructureError>(&step)) {
            return *error;
        }
        const JpegSegment& segment = std::get<JpegSegment>(step);
        if (segment.marker == SOS) {
            if (layout.components == 0) {
                return StructureError::Damaged;
            }
            layout.scan_start = segment.offset;
            break;
        }
        if (is_frame_header(segment.marker)) {
            // precision, height, width, then the component count.
            if (segment.payload_size < 6) {
                return StructureError::Damaged;
            }
            layout.components = bytes[segment.payload + 5];
            if (layout.components == 0) {
                return StructureError::Damaged;
            }
        }
        layout.header.push_back(segment);
    }
    const auto end = find_eoi(bytes, layout.scan_start);
    if (const auto* error = std::get_if<StructureError>(&end)) {
        return *error;
    }
    layout.end = std::get<std::size_t>(end);
    return layout;
}

std::optional<StructureError> append_jpeg_segment(std::vector<std::uint8_t>& out, std::uint8_t marker,
                                              std::string_view id, std::span<const std::uint8_t> body) {
    if (id.size() + body.size() > max_payload) {
        return StructureError::MetadataTooLarge;
    }
    out.push_back(0xFF);
    out.push_back(marker);
    put_u16(out, static_cast<std::uint16_t>(id.size() + body.size() + 2), ByteOrder::Big);
    out.insert(out.end(), id.begin(), id.end());
    out.insert(out.end(), body.begin(), body.end());
    return std::nullopt;
}

}  // namespace korvane
