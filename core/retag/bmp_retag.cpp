#include "core/retag/bmp_retag.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/formats/bmp_header.hpp"
#include "core/formats/byte_order.hpp"

namespace korvane {
namespace {

constexpr auto le = ByteOrder::Little;
constexpr std::uint32_t pels_per_metre_300dpi = 11811;
constexpr std::uint32_t file_header = 14;
constexpr std::uint32_t info_header = 40;  // the shortest that holds the pels per metre
constexpr std::size_t x_pels_at = 38, y_pels_at = 42;

// Whether the pixel data, which start at `data_at`, are all there by what the headers say
// they take: rows padded to four bytes when uncompressed (BI_RGB 0, BI_BITFIELDS 3,
// BI_ALPHABITFIELDS 6), else the image size the header stores (0: unknown, taken as whole).
bool pixels_whole(std::span<const std::uint8_t> bytes, std::uint64_t size, std::uint32_t data_at) {
    const std::uint64_t there = size - data_at;
    const std::int32_t width = *get_i32(bytes, 18, le);
    const std::int32_t height = *get_i32(bytes, 22, le);
    const std::uint16_t bits = *get_u16(bytes, 28, le);
    const std::uint32_t compression = *get_u32(bytes, 30, le);
    if (compression == 0 || compression == 3 || compression == 6) {
        if (width <= 0 || height == 0 || bits == 0 || bits > 64) return true;  // the decoder's to refuse
        // Below 2^35 bytes a row; the rows are compared by division, so nothing overflows.
        const std::uint64_t stride = (std::uint64_t{static_cast<std::uint32_t>(width)} * bits + 31) / 32 * 4;
        const auto rows = static_cast<std::uint64_t>(std::abs(std::int64_t{height}));
        return rows <= there / stride;
    }
    return *get_u32(bytes, 34, le) <= there;
}

// The retag of the BMP of `size` bytes that starts with `head` (bmp_head_size bytes, or
// all of a shorter file), its kept spans put into `file` by their offsets.
RetagPieces retag_bmp(std::span<const std::uint8_t> head, std::uint64_t size, RetaggedFile file) {
    if (!matches(head, 0, "BM")) return StructureError::UnsupportedFormat;
    const auto header_size = get_u32(head, file_header, le);
    const auto data_at = get_u32(head, 10, le);
    if (!header_size || !data_at || !fits(size, file_header, *header_size)) return StructureError::Damaged;
    if (*header_size < info_header) return StructureError::NoResolutionField;
    if (*data_at > size) return StructureError::EndsEarly;
    if (!pixels_whole(head, size, *data_at)) return StructureError::EndsEarly;

    file.keep(0, x_pels_at);
    put_u32(file.made(), pels_per_metre_300dpi, le);
    put_u32(file.made(), pels_per_metre_300dpi, le);
    file.keep(y_pels_at + 4, size - (y_pels_at + 4));
    return file;
}

}  // namespace

RetagPieces retag_bmp_to_300dpi_in_pieces(std::span<const std::uint8_t> bytes) {
    return retag_bmp(bytes.first(std::min(bytes.size(), bmp_head_size)), bytes.size(), RetaggedFile(bytes));
}

RetagPieces retag_bmp_to_300dpi_in_pieces(const FilePieces& file) {
    std::array<std::uint8_t, bmp_head_size> head{};
    const auto start = std::span(head).first(static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), head.size())));
    if (!file.read(0, start)) return StructureError::Damaged;
    return retag_bmp(start, file.size(), RetaggedFile());
}

RetagResult retag_bmp_to_300dpi(std::span<const std::uint8_t> bytes) {
    return joined(retag_bmp_to_300dpi_in_pieces(bytes));
}

}  // namespace korvane
