/*
 * Overwrites resolution fields directly in the caller's buffer, at the positions a cursor over the
 * resource blocks yields, so no block changes length.
 */
#include "core/retag/photoshop_retag.hpp"

#include "core/formats/byte_order.hpp"
#include "core/formats/photoshop_resources.hpp"

namespace korvane {
namespace {

// 300 << 16 is 0x012C0000: whole part 300, fraction 0.
constexpr std::uint32_t fixed_300 = 300U << 16;  // 16.16 fixed point
constexpr std::uint16_t pixels_per_inch = 1;

}  // namespace

bool retag_photoshop_resources(std::span<std::uint8_t> r) {
    bool patched = false;
    PhotoshopResourceCursor cursor(r);
    while (const auto resource = cursor.next()) {
        // The last write below ends at data + 14, so this size keeps all four inside the block.
        if (resource->id == photoshop_id::ResolutionInfo && resource->size >= 16) {
            const std::size_t data = resource->data;
            set_u32(r, data, fixed_300, ByteOrder::Big);
            set_u16(r, data + 4, pixels_per_inch, ByteOrder::Big);
            set_u32(r, data + 8, fixed_300, ByteOrder::Big);
            set_u16(r, data + 12, pixels_per_inch, ByteOrder::Big);
            patched = true;
        }
    }
    return patched;
}

}  // namespace korvane
