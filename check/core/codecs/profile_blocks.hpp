#pragma once
// The metadata blocks an encoder writes into a new file beside the pixels, as whoever
// carries the source's profiles hands them over.

#include <array>
#include <cstdint>
#include <vector>

namespace korvane {

// A JPEG marker segment written after the JFIF APP0: FF `marker`, its length, `payload`.
// The payload holds everything after the length field (an APP1's "Exif\0\0" included)
// and is at most 65533 bytes.
struct JpegProfileSegment {
    std::uint8_t marker = 0;
    std::vector<std::uint8_t> payload;
};

// A PNG chunk written after IHDR and pHYs, before the first IDAT; its length and CRC
// are the encoder's to write.
struct PngProfileChunk {
    std::array<char, 4> type{};
    std::vector<std::uint8_t> data;
};

}  // namespace korvane
