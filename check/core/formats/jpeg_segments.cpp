#include "check/core/formats/jpeg_segments.hpp"

#include <cstring>

#include "check/core/formats/byte_order.hpp"

namespace korvane {
namespace {

constexpr std::uint8_t SOI = 0xD8, EOI = 0xD9, SOS = 0xDA, TEM = 0x01;

bool is_standalone(std::uint8_t marker) {
    return marker == TEM || (marker >= 0xD0 && marker <= 0xD7);  // TEM, RST0..RST7
}

bool is_frame_header(std::uint8_t marker) {
    // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Reads the length field at `at` (just after the marker) and checks it against the
// bytes that remain. Returns the segment's length (field included) or an error.
std::variant<std::size_t, RetagError> segment_length(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (bytes.size() - at < 2) {
        return RetagError::EndsEarly;
    }
    const std::size_t length = *get_u16(bytes, at, ByteOrder::Big);  // 2 bytes remain
    if (length < 2) {
        return RetagError::Damaged;
    }
    if (length > bytes.size() - at) {
        return RetagError::EndsEarly;
    }
    return length;
}

// From the first SOS on: skips entropy-coded data, restart markers and the segments
// between scans until EOI. Every step advances, so the walk ends with the data.
std::variant<std::size_t, RetagError> find_eoi(std::span<const std::uint8_t> bytes, std::size_t pos) {
    while (pos < bytes.size()) {
        // Entropy-coded data are nearly all of a photo; memchr skips to the next marker
        // candidate many bytes at a time, so a retag runs at the speed of copying.
        const void* next = std::memchr(bytes.data() + pos, 0xFF, bytes.size() - pos);
        if (next == nullptr) {
            break;
        }
        pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - bytes.data());
        if (pos + 1 >= bytes.size()) {
            return RetagError::EndsEarly;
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
            return RetagError::Damaged;
        }
        const auto length = segment_length(bytes, pos + 2);
        if (const auto* error = std::get_if<RetagError>(&length)) {
            return *error;
        }
        pos += 2 + std::get<std::size_t>(length);
    }
    return RetagError::EndsEarly;
}

}  // namespace

bool starts_as_jpeg(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == SOI && bytes[2] == 0xFF;
}

std::variant<JpegLayout, RetagError> walk_jpeg(std::span<const std::uint8_t> bytes) {
    if (!starts_as_jpeg(bytes)) {
        return RetagError::UnsupportedFormat;
    }
    JpegLayout layout;
    std::size_t pos = 2;
    for (;;) {
        if (pos >= bytes.size()) {
            return RetagError::EndsEarly;
        }
        if (bytes[pos] != 0xFF) {
            return RetagError::Damaged;
        }
        JpegSegment segment;
        segment.offset = pos;
        while (pos < bytes.size() && bytes[pos] == 0xFF) {
            ++pos;  // fill bytes before the marker
        }
        if (pos >= bytes.size()) {
            return RetagError::EndsEarly;
        }
        segment.marker = bytes[pos];
        ++pos;
        if (segment.marker == SOS) {
            if (layout.components == 0) {
                return RetagError::Damaged;
            }
            layout.scan_start = segment.offset;
            break;
        }
        if (segment.marker == SOI || segment.marker == EOI || segment.marker == 0x00) {
            return RetagError::Damaged;
        }
        if (!is_standalone(segment.marker)) {
            const auto length = segment_length(bytes, pos);
            if (const auto* error = std::get_if<RetagError>(&length)) {
                return *error;
            }
            const std::size_t field = std::get<std::size_t>(length);
            segment.payload = pos + 2;
            segment.payload_size = field - 2;
            pos += field;
            if (is_frame_header(segment.marker)) {
                // precision, height, width, then the component count.
                if (segment.payload_size < 6) {
                    return RetagError::Damaged;
                }
                layout.components = bytes[segment.payload + 5];
                if (layout.components == 0) {
                    return RetagError::Damaged;
                }
            }
        }
        segment.size = pos - segment.offset;
        layout.header.push_back(segment);
    }
    const auto end = find_eoi(bytes, layout.scan_start);
    if (const auto* error = std::get_if<RetagError>(&end)) {
        return *error;
    }
    layout.end = std::get<std::size_t>(end);
    return layout;
}

}  // namespace korvane
