/*
 * Reads a BMP's size and, where declared, its resolution from the headers alone. The whole-file
 * and FilePieces overloads cut the input to its first bmp_head_size bytes and pass it, with the
 * full file size, to the overload that does the parsing. That one tells the header forms apart by
 * their stored length, which it checks against the file size before it reads any other field.
 */
#include "core/formats/bmp_header.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/formats/byte_order.hpp"
#include "core/formats/header_reads.hpp"
#include "core/formats/resolution_field.hpp"

namespace korvane {

namespace {

constexpr auto le = ByteOrder::Little;
constexpr std::uint32_t core_header = 12;
constexpr std::uint32_t os2_short_header = 16;  // the shortest with 32-bit sizes
constexpr std::uint32_t info_header = 40;

}  // namespace

HeaderResult read_bmp(std::span<const std::uint8_t> file) {
    return read_bmp(file.first(std::min(file.size(), bmp_head_size)), file.size());
}

// Every field read below lies within the header, which fits in the file: within `file`.
HeaderResult read_bmp(std::span<const std::uint8_t> file, std::uint64_t file_size) {
    const auto header_size = get_u32(file, 14, le);
    // The length is held against file_size, not the span: a 124-byte header ends at 138, past the
    // 54 bytes passed in, and is still accepted. With the length tests below, this lets the
    // optionals be dereferenced unchecked.
    if (!header_size || !fits(file_size, 14, *header_size)) return HeaderError::Damaged;

    ImageInfo info;
    info.format = Format::Bmp;
    if (*header_size == core_header) {
        info.width = *get_u16(file, 18, le);
        info.height = *get_u16(file, 20, le);
        if (info.width == 0 || info.height == 0) return HeaderError::Damaged;
        return info;
    }
    if (*header_size < os2_short_header) return HeaderError::Damaged;

    const std::int32_t width = *get_i32(file, 18, le);
    const std::int32_t height = *get_i32(file, 22, le);  // negative: the rows run top down
    // INT32_MIN has no positive counterpart in 32 bits, so std::abs() below would overflow on it.
    if (width <= 0 || height == 0 || height == INT32_MIN) return HeaderError::Damaged;
    info.width = static_cast<std::uint32_t>(width);
    info.height = static_cast<std::uint32_t>(std::abs(height));

    if (*header_size >= info_header) {
        const std::int32_t x = *get_i32(file, 38, le);
        const std::int32_t y = *get_i32(file, 42, le);
        // Both zero is what writers store for "unknown"; a negative value means nothing.
        const bool declares = (x != 0 || y != 0) && x >= 0 && y >= 0;
        if (declares) {
            info.fields.push_back(stored_field(FieldKind::BmpInfo, {static_cast<std::uint64_t>(x)},
                                               {static_cast<std::uint64_t>(y)}, StoredUnit::Metre, false));
        }
    }
    return info;
}

HeaderResult read_bmp(const FilePieces& file) {
    count_header_read();
    std::array<std::uint8_t, bmp_head_size> head{};
    // A file under 54 bytes gets a shorter span, so the zeros left in head are never parsed as
    // fields.
    const auto start = std::span(head).first(static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), head.size())));
    if (!file.read(0, start)) return HeaderError::Damaged;
    return read_bmp(start, file.size());
}

}  // namespace korvane
