/*
 * Decides whether a JPEG or PNG is complete, by a structural walk or by comparing its last bytes
 * with the format's end marker. The quicker route looks at the ends first and walks only when they
 * settle nothing: a JPEG then takes the same walk as the full check, a PNG a lighter one over its
 * chunks.
 */
#include "core/formats/data_completeness.hpp"

#include <algorithm>

#include "core/formats/byte_order.hpp"
#include "core/formats/jpeg_segments.hpp"
#include "core/formats/png_chunks.hpp"

namespace korvane {

std::optional<StructureError> find_data_fault(std::span<const std::uint8_t> bytes) {
    if (starts_as_jpeg(bytes)) {
        const auto walked = walk_jpeg(bytes);
        if (const auto* error = std::get_if<StructureError>(&walked)) {
            return *error;
        }
    } else if (starts_as_png(bytes)) {
        const auto walked = walk_png_chunks(bytes);
        if (const auto* error = std::get_if<StructureError>(&walked)) {
            return *error;
        }
    }
    return std::nullopt;
}

bool data_whole_by_ends(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
    static constexpr std::uint8_t eoi[] = {0xFF, 0xD9};
    const auto ends_with = [&](std::span<const std::uint8_t> end) {
        // The size test must come first: with a tail shorter than the marker, the iterator would
        // point before its beginning.
        return tail.size() >= end.size() && std::equal(end.begin(), end.end(), tail.end() - end.size());
    };
    if (starts_as_jpeg(head)) return ends_with(eoi);
    if (starts_as_png(head)) return ends_with(png_iend_chunk);
    return true;
}

std::optional<StructureError> find_end_fault(std::span<const std::uint8_t> bytes) {
    if (data_whole_by_ends(bytes, bytes)) return std::nullopt;
    // Other formats have already returned above, so what is not a JPEG here is a PNG.
    if (starts_as_jpeg(bytes)) {
        const auto walked = walk_jpeg(bytes);
        if (const auto* error = std::get_if<StructureError>(&walked)) return *error;
        return std::nullopt;
    }
    // A PNG. The header reader has checked the chunks up to the image data; from frame to
    // frame from there, keeping nothing.
    PngChunkCursor cursor(bytes);
    while (const auto chunk = cursor.next()) {
        // Tested before the fit, so that an impossible length is Damaged even where the chunk also
        // runs past the end.
        if (chunk->length > max_png_length) return StructureError::Damaged;
        if (!chunk->whole || !fits(bytes.size(), chunk->offset, 12)) return StructureError::EndsEarly;
        if (chunk->is("IEND")) return std::nullopt;
    }
    return StructureError::EndsEarly;
}

}  // namespace korvane
