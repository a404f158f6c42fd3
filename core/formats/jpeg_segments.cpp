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

// From the first SOS on: skips entropy-coded data, restart markers and the segments
// between scans until EOI. Every step advances, so the walk ends with the data.
std::variant<std::size_t, StructureError> find_eoi(std::span<const std::uint8_t> bytes, std::size_t pos) {
    while (pos < bytes.size()) {
        // Entropy-coded data are nearly all of a photo; memchr skips to the next marker
        // candidate many bytes at a time, so a retag runs at the speed of copying.
        const void* next = std::memchr(bytes.data() + pos, 0xFF, bytes.size() - pos);
        if (next == nullptr) {
            break;
        }
        pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - bytes.data());
        if (pos + 1 >= bytes.size()) {
            return StructureError::EndsEarly;
        }
        const std::uint8_t marker = bytes[pos + 1];
        if (marker == 0x00 || marker == 0xFF || is_standalone(marker)) {
            // Stuffed byte or restart marker; a fill byte is looked at again as 0xFF.
            pos += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (marker == EOI) {
            return pos + 2;
        }
        if (marker == SOI) {
            return StructureError::Damaged;
        }
        const auto length = segment_length(FilePieces(bytes), pos + 2);
        if (const auto* error = std::get_if<StructureError>(&length)) {
            return *error;
        }
        pos += 2 + std::get<std::size_t>(length);
    }
    return StructureError::EndsEarly;
}

}  // namespace

bool JpegSegment::is(std::span<const std::uint8_t> file, std::uint8_t app_marker, std::string_view id) const {
    return marker == app_marker && matches(payload_of(file), 0, id);
}

bool starts_as_jpeg(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == SOI && bytes[2] == 0xFF;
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
