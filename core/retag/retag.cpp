/*
 * Chooses the retag of a file by its first bytes and leaves the work to it. Bytes in memory can go
 * to any of five formats, a file read through FilePieces only to TIFF or BMP. Both ways end in a
 * RetaggedFile or a StructureError, which joined() turns into one buffer or the same error.
 */
#include "core/retag/retag.hpp"

#include <algorithm>
#include <string_view>

#include "core/formats/byte_order.hpp"
#include "core/formats/jpeg_segments.hpp"
#include "core/formats/png_chunks.hpp"
#include "core/retag/bmp_retag.hpp"
#include "core/retag/jpeg_retag.hpp"
#include "core/retag/png_retag.hpp"
#include "core/retag/tiff_retag.hpp"
#include "core/retag/webp_retag.hpp"

namespace korvane {
namespace {

bool starts_as_tiff(std::span<const std::uint8_t> bytes) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero byte in each signature, so all four bytes count. The * (42)
    // marks classic TIFF and the + (43) BigTIFF, in either byte order.
    return matches(bytes, 0, "II*\0"sv) || matches(bytes, 0, "MM\0*"sv) || matches(bytes, 0, "II+\0"sv) ||
           matches(bytes, 0, "MM\0+"sv);
}

}  // namespace

RetagPieces retag_to_300dpi_in_pieces(std::span<const std::uint8_t> bytes) {
    if (starts_as_jpeg(bytes)) {
        return retag_jpeg_to_300dpi_in_pieces(bytes);
    }
    if (starts_as_png(bytes)) {
        return retag_png_to_300dpi_in_pieces(bytes);
    }
    if (starts_as_tiff(bytes)) {
        return retag_tiff_to_300dpi_in_pieces(bytes);
    }
    // Bytes 4 to 7 hold the RIFF size, which varies by file, so the test skips them.
    if (matches(bytes, 0, "RIFF") && matches(bytes, 8, "WEBP")) {
        return retag_webp_to_300dpi_in_pieces(bytes);
    }
    if (matches(bytes, 0, "BM")) {
        return retag_bmp_to_300dpi_in_pieces(bytes);
    }
    return StructureError::UnsupportedFormat;
}

RetagPieces retag_file_to_300dpi_in_pieces(const FilePieces& file) {
    std::uint8_t start[4] = {};
    // A 3-byte file gets a head of 3 bytes, so the read stays within the file.
    const auto head = std::span(start, static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), sizeof start)));
    if (!file.read(0, head)) return StructureError::Damaged;
    if (starts_as_tiff(head)) return retag_tiff_to_300dpi_in_pieces(file);
    if (matches(head, 0, "BM")) return retag_bmp_to_300dpi_in_pieces(file);
    return StructureError::UnsupportedFormat;
}

bool retagged_where_it_lies(Format format) { return format == Format::Tiff || format == Format::Bmp; }

RetagResult retag_to_300dpi(std::span<const std::uint8_t> bytes) { return joined(retag_to_300dpi_in_pieces(bytes)); }

RetagResult joined(const RetagPieces& pieces) {
    if (const auto* error = std::get_if<StructureError>(&pieces)) return *error;
    return std::get<RetaggedFile>(pieces).joined();
}

}  // namespace korvane
