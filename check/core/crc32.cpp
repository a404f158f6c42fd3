/*
 * Computes a CRC-32 one byte at a time from a 256-entry table built at compile time.
 */
#include "check/core/crc32.hpp"

#include <array>

namespace korvane {
namespace {

constexpr std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1U) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> table = make_table();

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
    // Undoes the final inversion of an earlier call, so crc32(b, crc32(a, 0)) equals the CRC of a
    // followed by b.
    std::uint32_t c = ~previous;
    for (std::uint8_t b : bytes) {
        c = table[(c ^ b) & 0xFFU] ^ (c >> 8);
    }
    return ~c;
}

}  // namespace korvane
