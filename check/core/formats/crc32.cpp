#include "check/core/formats/crc32.hpp"

#include <zlib.h>

namespace korvane {

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
    // zlib's CRC-32 is PNG's (PNG names zlib's as its reference); crc32_z takes a size_t
    // length, so a chunk of any size goes in one call.
    // zlib answers 0 for no buffer at all, which an empty span may hand it.
    if (bytes.empty()) return previous;
    return static_cast<std::uint32_t>(::crc32_z(previous, bytes.data(), bytes.size()));
}

}  // namespace korvane
