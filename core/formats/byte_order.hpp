#pragma once
// Fixed-width integers in a file's byte order, read and written with bounds checks.
// Every reader of the engine goes through these, so no read can pass the end of a buffer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace korvane {

enum class ByteOrder {
    Little,  // least significant byte first ("II" in TIFF; BMP, WebP, GIF)
    Big,     // most significant byte first ("MM" in TIFF; JPEG, PNG)
};

// True when `length` bytes starting at `offset` lie within a buffer of `size` bytes.
// Written so that no sum can overflow, whatever the file stored.
constexpr bool fits(std::size_t size, std::uint64_t offset, std::uint64_t length) {
    return offset <= size && length <= size - offset;
}

// The `length` bytes at `offset`, or nullopt when they do not all lie within `bytes`.
inline std::optional<std::span<const std::uint8_t>> slice(std::span<const std::uint8_t> bytes,
                                                          std::uint64_t offset, std::uint64_t length) {
    if (!fits(bytes.size(), offset, length)) return std::nullopt;
    return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

// True when the bytes at `offset` are the characters of `text` (a magic number, a chunk
// type, "JFIF\0" written as std::string_view{"JFIF\0", 5} or with the sv suffix).
inline bool matches(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::string_view text) {
    if (!fits(bytes.size(), offset, text.size())) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (bytes[static_cast<std::size_t>(offset) + i] != static_cast<std::uint8_t>(text[i])) return false;
    return true;
}

// Unsigned integers of 1, 2, 3, 4 or 8 bytes at `offset`; nullopt when a byte lies outside `bytes`.
inline std::optional<std::uint8_t> get_u8(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    if (!fits(bytes.size(), offset, 1)) return std::nullopt;
    return bytes[static_cast<std::size_t>(offset)];
}

inline std::optional<std::uint16_t> get_u16(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                            ByteOrder order) {
    if (!fits(bytes.size(), offset, 2)) return std::nullopt;
    const auto* p = bytes.data() + offset;
    return order == ByteOrder::Little ? static_cast<std::uint16_t>(p[0] | (p[1] << 8))
                                      : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::optional<std::uint32_t> get_u24(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                            ByteOrder order) {
    if (!fits(bytes.size(), offset, 3)) return std::nullopt;
    const auto* p = bytes.data() + offset;
    const std::uint32_t b0 = p[0], b1 = p[1], b2 = p[2];
    return order == ByteOrder::Little ? (b0 | (b1 << 8) | (b2 << 16)) : ((b0 << 16) | (b1 << 8) | b2);
}

inline std::optional<std::uint32_t> get_u32(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                            ByteOrder order) {
    if (!fits(bytes.size(), offset, 4)) return std::nullopt;
    const auto* p = bytes.data() + offset;
    const std::uint32_t b0 = p[0], b1 = p[1], b2 = p[2], b3 = p[3];
    return order == ByteOrder::Little ? (b0 | (b1 << 8) | (b2 << 16) | (b3 << 24))
                                      : ((b0 << 24) | (b1 << 16) | (b2 << 8) | b3);
}

inline std::optional<std::uint64_t> get_u64(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                            ByteOrder order) {
    if (!fits(bytes.size(), offset, 8)) return std::nullopt;
    const auto* p = bytes.data() + offset;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[order == ByteOrder::Little ? 7 - i : i];
    return v;
}

// A signed 32-bit integer (two's complement) at `offset`.
inline std::optional<std::int32_t> get_i32(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                           ByteOrder order) {
    const auto u = get_u32(bytes, offset, order);
    if (!u) return std::nullopt;
    return static_cast<std::int32_t>(*u);  // modular since C++20
}

// Overwrites 2, 4 or 8 bytes at `offset` in place (for patching a value a reader has located).
// Returns false, changing nothing, when a byte would lie outside `bytes`.
inline bool set_u16(std::span<std::uint8_t> bytes, std::uint64_t offset, std::uint16_t value,
                    ByteOrder order) {
    if (!fits(bytes.size(), offset, 2)) return false;
    auto* p = bytes.data() + offset;
    const auto hi = static_cast<std::uint8_t>(value >> 8), lo = static_cast<std::uint8_t>(value);
    p[0] = order == ByteOrder::Little ? lo : hi;
    p[1] = order == ByteOrder::Little ? hi : lo;
    return true;
}

inline bool set_u32(std::span<std::uint8_t> bytes, std::uint64_t offset, std::uint32_t value,
                    ByteOrder order) {
    if (!fits(bytes.size(), offset, 4)) return false;
    auto* p = bytes.data() + offset;
    for (int i = 0; i < 4; ++i) {
        const int shift = order == ByteOrder::Little ? 8 * i : 8 * (3 - i);
        p[i] = static_cast<std::uint8_t>(value >> shift);
    }
    return true;
}

inline bool set_u64(std::span<std::uint8_t> bytes, std::uint64_t offset, std::uint64_t value, ByteOrder order) {
    if (!fits(bytes.size(), offset, 8)) return false;
    auto* p = bytes.data() + offset;
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(value >> (order == ByteOrder::Little ? 8 * i : 8 * (7 - i)));
    return true;
}

// Appends 2, 4 or 8 bytes to `out` (for writers and test fixtures).
inline void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value, ByteOrder order) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<std::uint8_t>(value >> (order == ByteOrder::Little ? 8 * i : 8 * (1 - i))));
}

inline void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value, ByteOrder order) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (order == ByteOrder::Little ? 8 * i : 8 * (3 - i))));
}

inline void put_u64(std::vector<std::uint8_t>& out, std::uint64_t value, ByteOrder order) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (order == ByteOrder::Little ? 8 * i : 8 * (7 - i))));
}

}  // namespace korvane
