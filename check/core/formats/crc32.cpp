#include "check/core/formats/crc32.hpp"

#include <array>

namespace korvane {
namespace {

// Slicing by sixteen: tables[k][n] is the CRC of byte n followed by k zero bytes, so
// sixteen bytes fold into the CRC with independent look-ups instead of a chain of sixteen.
// A PNG's IDAT data are checked whole, and a byte at a time that cost more than reading
// and writing the file.
using Tables = std::array<std::array<std::uint32_t, 256>, 16>;

constexpr Tables make_tables() {
    Tables tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1U) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        }
        tables[0][n] = c;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::uint32_t n = 0; n < 256; ++n) {
            const std::uint32_t previous = tables[k - 1][n];
            tables[k][n] = (previous >> 8) ^ tables[0][previous & 0xFFU];
        }
    }
    return tables;
}

constexpr Tables tables = make_tables();

// Assembled byte by byte, so the result is the same on every host byte order.
std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
    std::uint32_t c = ~previous;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    for (; n >= 16; p += 16, n -= 16) {
        const std::uint32_t w0 = c ^ load_le32(p), w1 = load_le32(p + 4), w2 = load_le32(p + 8),
                            w3 = load_le32(p + 12);
        c = tables[15][w0 & 0xFFU] ^ tables[14][(w0 >> 8) & 0xFFU] ^ tables[13][(w0 >> 16) & 0xFFU] ^
            tables[12][w0 >> 24] ^ tables[11][w1 & 0xFFU] ^ tables[10][(w1 >> 8) & 0xFFU] ^
            tables[9][(w1 >> 16) & 0xFFU] ^ tables[8][w1 >> 24] ^ tables[7][w2 & 0xFFU] ^
            tables[6][(w2 >> 8) & 0xFFU] ^ tables[5][(w2 >> 16) & 0xFFU] ^ tables[4][w2 >> 24] ^
            tables[3][w3 & 0xFFU] ^ tables[2][(w3 >> 8) & 0xFFU] ^ tables[1][(w3 >> 16) & 0xFFU] ^
            tables[0][w3 >> 24];
    }
    for (; n > 0; ++p, --n) {
        c = tables[0][(c ^ *p) & 0xFFU] ^ (c >> 8);
    }
    return ~c;
}

}  // namespace korvane
