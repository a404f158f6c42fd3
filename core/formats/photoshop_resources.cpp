/*
 * Walks a list of Photoshop resource blocks front to back, and finds one by id with that same
 * walk. The cursor moves on only once a block has proved whole, so after one nullopt every later
 * call gives nullopt too. Blocks hold offsets into the list and the data found are a view of it,
 * so the caller's bytes must outlive them.
 */
#include "core/formats/photoshop_resources.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/formats/byte_order.hpp"

namespace korvane {
namespace {

bool starts_block(std::span<const std::uint8_t> list, std::size_t at) {
    constexpr std::array<std::string_view, 5> signatures{"8BIM", "PHUT", "AgHg", "DCSR", "MeSa"};
    for (const std::string_view s : signatures)
        if (matches(list, at, s)) return true;
    return false;
}

}  // namespace

std::optional<PhotoshopResource> PhotoshopResourceCursor::next() {
    constexpr auto be = ByteOrder::Big;
    if (!starts_block(list_, at_)) return std::nullopt;
    const auto id = get_u16(list_, at_ + 4, be);
    const auto name_length = get_u8(list_, at_ + 6);
    if (!id || !name_length) return std::nullopt;
    // The length byte plus the name, rounded up to even: a name of 0 takes 2 bytes, 3 takes 4 and
    // 4 takes 6.
    const std::uint64_t name_field = (1 + std::uint64_t{*name_length} + 1) & ~std::uint64_t{1};
    const std::uint64_t size_at = std::uint64_t{at_} + 6 + name_field;
    const auto size = get_u32(list_, size_at, be);
    if (!size || !fits(list_.size(), size_at + 4, *size)) return std::nullopt;
    PhotoshopResource block{at_, *id, static_cast<std::size_t>(size_at + 4), *size};
    // A missing pad byte after the last block is common and harmless.
    const std::uint64_t end = size_at + 4 + *size + *size % 2;
    // With the last pad byte missing, `end` is one past the list; the clamp keeps the position
    // within it.
    at_ = static_cast<std::size_t>(std::min<std::uint64_t>(end, list_.size()));
    return block;
}

std::optional<std::span<const std::uint8_t>> find_photoshop_resource(std::span<const std::uint8_t> list,
                                                                     std::uint16_t id) {
    PhotoshopResourceCursor cursor(list);
    while (const auto block = cursor.next()) {
        if (block->id == id) return list.subspan(block->data, block->size);
    }
    return std::nullopt;
}

}  // namespace korvane
