/*
 * Sets the resolution in a Photoshop resource block list to 300 pixels per inch, in place and
 * without changing any size. The walk goes from block to block by their stored sizes and stops at
 * the first one that does not fit; blocks patched before that stay patched.
 */
#include "check/core/retag/photoshop_retag.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "check/core/formats/byte_order.hpp"

namespace korvane {
namespace {

constexpr std::uint16_t resolution_info = 0x03ED;
constexpr std::uint32_t fixed_300 = 300U << 16;  // 16.16 fixed point
constexpr std::uint16_t pixels_per_inch = 1;

bool is_resource_signature(std::span<const std::uint8_t> b, std::size_t at) {
    constexpr std::array<std::string_view, 5> signatures{"8BIM", "PHUT", "AgHg", "DCSR", "MeSa"};
    const std::string_view s(reinterpret_cast<const char*>(b.data() + at), 4);
    return std::find(signatures.begin(), signatures.end(), s) != signatures.end();
}

}  // namespace

bool retag_photoshop_resources(std::span<std::uint8_t> r) {
    bool patched = false;
    std::size_t pos = 0;
    // Each block takes at least 12 bytes, so the walk ends with the data.
    while (r.size() - pos >= 12 && is_resource_signature(r, pos)) {
        const std::uint16_t id = *get_u16(r, pos + 4, ByteOrder::Big);  // 12 bytes remain
        // The length byte counts too: an empty name takes 2 bytes, a name of 4 characters 6.
        std::size_t name = 1 + std::size_t{r[pos + 6]};
        name += name % 2;  // the Pascal name is padded to an even length
        if (r.size() - pos - 6 < name + 4) {
            break;
        }
        const std::size_t size_at = pos + 6 + name;
        const std::uint32_t size = *get_u32(r, size_at, ByteOrder::Big);
        const std::size_t data = size_at + 4;
        if (size > r.size() - data) {
            break;
        }
        // Bytes 6-7 and 14-15 of the data are left as they were.
        if (id == resolution_info && size >= 16) {
            set_u32(r, data, fixed_300, ByteOrder::Big);
            set_u16(r, data + 4, pixels_per_inch, ByteOrder::Big);
            set_u32(r, data + 8, fixed_300, ByteOrder::Big);
            set_u16(r, data + 12, pixels_per_inch, ByteOrder::Big);
            patched = true;
        }
        const std::size_t padded = std::size_t{size} + size % 2;
        // A last block of odd size may lack its padding byte. It is already patched by now;
        // stepping past the end would make r.size() - pos wrap around.
        if (padded > r.size() - data) {
            break;
        }
        pos = data + padded;
    }
    return patched;
}

}  // namespace korvane
