#pragma once
// Walks a JPEG file: the marker segments before the first scan, then the scans up to
// EOI, so that a file whose entropy-coded data stop short is recognised as such (a
// decoder fills the missing rows with grey and reports success).

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "check/core/retag/retag_error.hpp"

namespace korvane {

// One marker segment before the first SOS. `offset` is where its 0xFF starts (fill
// bytes included), so the segments tile the file from byte 2 up to the first SOS.
struct JpegSegment {
    std::size_t offset = 0;
    std::size_t size = 0;          // whole segment: fill, marker, length field and payload
    std::uint8_t marker = 0;       // the byte after 0xFF
    std::size_t payload = 0;       // offset of the payload (after the length field)
    std::size_t payload_size = 0;  // 0 for a marker without a length
};

struct JpegLayout {
    std::vector<JpegSegment> header;  // between SOI and the first SOS, in file order
    std::size_t scan_start = 0;       // offset of the first SOS (its fill bytes included)
    std::size_t end = 0;              // one past EOI; bytes after it are trailing data
    int components = 0;               // of the frame (SOF), 1 grey, 3 colour, 4 CMYK
};

bool starts_as_jpeg(std::span<const std::uint8_t> bytes);

// Fails with UnsupportedFormat (no SOI), EndsEarly (the data end before EOI) or Damaged
// (a length below 2, SOI or EOI before the first scan, no frame header before it).
std::variant<JpegLayout, RetagError> walk_jpeg(std::span<const std::uint8_t> bytes);

}  // namespace korvane
