#include "check/core/formats/png_header.hpp"

#include <string_view>

#include "check/core/formats/byte_order.hpp"
#include "check/core/formats/exif_resolution.hpp"
#include "check/core/formats/png_chunks.hpp"
#include "check/core/formats/resolution_field.hpp"

namespace korvane {

namespace {

constexpr auto be = ByteOrder::Big;

// pHYs: x and y pixels per unit, then the unit (1 metre; 0 an aspect ratio only).
std::optional<ResolutionField> phys_field(std::span<const std::uint8_t> data) {
    if (data.size() != 9 || data[8] != 1) return std::nullopt;
    return stored_field(FieldKind::PngPhys, {*get_u32(data, 0, be)}, {*get_u32(data, 4, be)}, StoredUnit::Metre, false);
}

// The bit depths PNG allows for each colour type. Any other IHDR is one no decoder
// reads, and a lossless retag would give it a 300 DPI declaration it cannot live up to.
bool valid_depth(std::uint8_t colour_type, std::uint8_t depth) {
    switch (colour_type) {
        case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6: return depth == 8 || depth == 16;
        default: return false;
    }
}

}  // namespace

HeaderResult read_png(std::span<const std::uint8_t> file) {
    ImageInfo info;
    info.format = Format::Png;
    bool seen_phys = false, seen_exif = false;

    PngChunkCursor chunks(file);
    for (bool first = true;; first = false) {
        const auto chunk = chunks.next();
        if (!chunk || chunk->length > max_png_length) return HeaderError::Damaged;
        const bool is_ihdr = chunk->is("IHDR");
        if (first != is_ihdr) return HeaderError::Damaged;  // IHDR comes first, and only there
        if (chunk->is("IDAT")) break;
        if (chunk->is("IEND")) return HeaderError::Damaged;  // no image data at all
        if (!chunk->whole) return HeaderError::Damaged;

        const auto data = chunk->data(file);
        // A chunk whose CRC fails is damaged; readers stop on a critical one (IHDR) and
        // drop an ancillary one (pHYs, eXIf), as this one does.
        const bool intact = png_crc_matches(file, *chunk);

        if (is_ihdr) {
            if (!intact || chunk->length != 13) return HeaderError::Damaged;
            info.width = *get_u32(data, 0, be);
            info.height = *get_u32(data, 4, be);
            if (info.width == 0 || info.height == 0 || info.width > max_png_length || info.height > max_png_length)
                return HeaderError::Damaged;
            // Compression and filter method 0 are the only ones; interlace is 0 or 1 (Adam7).
            if (!valid_depth(data[9], data[8]) || data[10] != 0 || data[11] != 0 || data[12] > 1)
                return HeaderError::Damaged;
        } else if (chunk->is("pHYs") && !seen_phys && intact) {
            seen_phys = true;
            if (auto field = phys_field(data)) info.fields.push_back(std::move(*field));
        } else if (chunk->is("eXIf") && !seen_exif && intact) {
            seen_exif = true;
            if (auto error = add_field(info, exif_resolution(data))) return *error;
        }
    }
    return info;
}

}  // namespace korvane
