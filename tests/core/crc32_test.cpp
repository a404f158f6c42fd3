// The CRC-32 over image data of many megabytes, which runs on several threads, is the
// one a plain bytewise table gives.
#include "core/io/crc32.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace korvane {
namespace {

// ISO 3309's CRC-32 one byte at a time, the way its documents give it.
std::uint32_t bytewise_crc(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1U) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = previous ^ 0xFFFFFFFFU;
    for (const std::uint8_t b : bytes) c = table[(c ^ b) & 0xFFU] ^ (c >> 8);
    return c ^ 0xFFFFFFFFU;
}

TEST(Crc32, LargeDataInPartsGiveTheOnePassValue) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    std::vector<std::uint8_t> data(53 * mib + 7);
    std::mt19937 random(7);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    const std::span<const std::uint8_t> all(data);
    // Around the size from which threads share the work, and sizes no thread count divides.
    for (const std::size_t size : {std::size_t{1000}, 16 * mib - 1, 16 * mib, 16 * mib + 3, 37 * mib + 1, data.size()}) {
        for (const std::uint32_t previous : {0U, 0x12345678U}) {
            const auto bytes = all.first(size);
            EXPECT_EQ(crc32(bytes, previous), bytewise_crc(bytes, previous)) << size << " bytes after " << previous;
        }
    }
    // Continued over a second span, as the streamed writer does.
    EXPECT_EQ(crc32(all.subspan(20 * mib), crc32(all.first(20 * mib))), bytewise_crc(all, 0));
    EXPECT_EQ(crc32({}, 0xCAFEF00DU), 0xCAFEF00DU);
}

}  // namespace
}  // namespace korvane
