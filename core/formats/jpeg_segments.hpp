#pragma once
// JPEG's marker segments: one cursor that steps from marker to marker through the header,
// the walk of a whole file built on it (the header, then the scans up to EOI, so that a
// file whose entropy-coded data stop short is recognised as such: a decoder fills the
// missing rows with grey and reports success), and the one writer of a segment.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/formats/file_pieces.hpp"
#include "core/formats/structure_error.hpp"

namespace korvane {

namespace jpeg_marker {
inline constexpr std::uint8_t SOI = 0xD8, EOI = 0xD9, SOS = 0xDA, TEM = 0x01;
inline constexpr std::uint8_t APP0 = 0xE0, APP1 = 0xE1, APP2 = 0xE2, APP13 = 0xED, APP14 = 0xEE;

// TEM and RST0..RST7 stand alone: no length follows them.
constexpr bool is_standalone(std::uint8_t marker) { return marker == TEM || (marker >= 0xD0 && marker <= 0xD7); }

// SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
constexpr bool is_frame_header(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
}  // namespace jpeg_marker

// The identifiers at the start of the application segments the engine reads and writes.
namespace jpeg_id {
inline constexpr std::string_view jfif{"JFIF\0", 5};                            // APP0
inline constexpr std::string_view exif{"Exif\0\0", 6};                          // APP1
inline constexpr std::string_view xmp{"http://ns.adobe.com/xap/1.0/\0", 29};    // APP1
inline constexpr std::string_view xmp_extension{"http://ns.adobe.com/xmp/extension/\0", 35};  // APP1
inline constexpr std::string_view photoshop{"Photoshop 3.0\0", 14};             // APP13
inline constexpr std::string_view adobe{"Adobe", 5};                            // APP14
}  // namespace jpeg_id

// One marker segment. `offset` is where its 0xFF starts (fill bytes included), so the
// segments tile the file from byte 2 up to the first SOS.
struct JpegSegment {
    std::size_t offset = 0;
    std::size_t size = 0;          // whole segment: fill, marker, length field and payload
    std::uint8_t marker = 0;       // the byte after 0xFF
    std::size_t payload = 0;       // offset of the payload (after the length field)
    std::size_t payload_size = 0;  // 0 for a marker without a length

    std::span<const std::uint8_t> payload_of(std::span<const std::uint8_t> file) const {
        return file.subspan(payload, payload_size);
    }
    std::span<const std::uint8_t> bytes(std::span<const std::uint8_t> file) const {
        return file.subspan(offset, size);
    }
    // Whether this is an application segment `marker` whose payload starts with `id`.
    bool is(std::span<const std::uint8_t> file, std::uint8_t app_marker, std::string_view id) const;
};

bool starts_as_jpeg(std::span<const std::uint8_t> bytes);

// Steps through a JPEG file's marker segments from byte 2 (after SOI), checking each
// length against the bytes that remain; every step moves on. It reads up to and
// including the first SOS (whose length is checked too) and no further: after it come
// entropy-coded data. A file in pieces is walked as the file they make.
class JpegSegmentCursor {
public:
    explicit JpegSegmentCursor(std::span<const std::uint8_t> file) : file_(file) {}
    explicit JpegSegmentCursor(FilePieces file) : file_(std::move(file)) {}

    // The next segment. Fails with EndsEarly when the data end before a marker or within
    // a length, and Damaged where no marker stands, at SOI, EOI or 0xFF00 before a scan, and
    // at a length below 2. After SOS, or after a failure, fails with Damaged.
    std::variant<JpegSegment, StructureError> next();

private:
    FilePieces file_;
    std::uint64_t at_ = 2;
    bool done_ = false;
};

// The search for EOI from the first SOS on (entropy-coded data, restart markers and the
// segments between scans), fed the file a window at a time, so that a file on disk is
// searched through one buffer; walk_jpeg() searches the file it holds in one window.
class JpegEndSearch {
public:
    // From the first SOS, at `scan_start`, of a file of `file_size` bytes.
    JpegEndSearch(std::uint64_t scan_start, std::uint64_t file_size) : at_(scan_start), size_(file_size) {}

    // Where the next window must start.
    std::uint64_t position() const { return at_; }

    // Steps through `window`, the file's bytes from position() on (at least 4 of them, or
    // all that remain): the offset one past EOI, or EndsEarly (the data end first) or
    // Damaged (SOI, a length below 2); nullopt: go on with a window from position().
    std::optional<std::variant<std::uint64_t, StructureError>> step(std::span<const std::uint8_t> window);

private:
    std::uint64_t at_;
    std::uint64_t size_;
};

struct JpegLayout {
    std::vector<JpegSegment> header;  // between SOI and the first SOS, in file order
    std::size_t scan_start = 0;       // offset of the first SOS (its fill bytes included)
    std::size_t end = 0;              // one past EOI; bytes after it are trailing data
    int components = 0;               // of the frame (SOF), 1 grey, 3 colour, 4 CMYK
};

// Fails with UnsupportedFormat (no SOI), EndsEarly (the data end before EOI) or Damaged
// (a length below 2, SOI or EOI before the first scan, no frame header before it).
std::variant<JpegLayout, StructureError> walk_jpeg(std::span<const std::uint8_t> bytes);

// Appends a segment `marker` holding `id` then `body` to `out`. Fails with
// MetadataTooLarge, appending nothing, when they do not fit into one segment.
std::optional<StructureError> append_jpeg_segment(std::vector<std::uint8_t>& out, std::uint8_t marker,
                                              std::string_view id, std::span<const std::uint8_t> body);

}  // namespace korvane
