#pragma once
// The CRC-32 that PNG chunks carry over their type and data, computed by zlib.

#include <cstdint>
#include <span>

namespace korvane {

// CRC-32 (ISO 3309, reflected polynomial 0xEDB88320) of `bytes`. Pass the result of an
// earlier call as `previous` to continue over more bytes; 0 starts afresh. Many megabytes
// (a large PNG's image data) are split over the machine's cores and the parts' CRCs
// combined, which gives the same value as one pass.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous = 0);

// How many threads are worth starting for CRCs over `bytes` bytes in all: 1 below many
// megabytes, at most one a core.
std::size_t crc_threads_for(std::uint64_t bytes);

}  // namespace korvane
