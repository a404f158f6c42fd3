/*
 * Looks for a fault in how a JPEG's segments or a PNG's chunks run to their end, decoding no
 * pixels. find_data_fault() walks the structure from the start, while find_end_fault() compares
 * the last bytes first and walks only when they are not the end marker. Other formats pass both
 * unjudged.
 */
#include "check/core/formats/data_completeness.hpp"

#include <algorithm>

#include "check/core/formats/byte_order.hpp"
#include "check/core/formats/jpeg_segments.hpp"
#include "check/core/formats/png_chunks.hpp"

namespace korvane {

std::optional<RetagError> find_data_fault(std::span<const std::uint8_t> bytes) {
    if (starts_as_jpeg(bytes)) {
        const auto walked = walk_jpeg(bytes);
        if (const auto* error = std::get_if<RetagError>(&walked)) {
            return *error;
        }
    } else if (starts_as_png(bytes)) {
        const auto walked = walk_png_chunks(bytes);
        if (const auto* error = std::get_if<RetagError>(&walked)) {
            return *error;
        }
    }
    return std::nullopt;
}

std::optional<RetagError> find_end_fault(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t eoi[] = {0xFF, 0xD9};
    static constexpr std::uint8_t iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    const auto ends_with = [&](std::span<const std::uint8_t> tail) {
        // The size test comes first: in a file shorter than the tail, the start of the comparison
        // would lie before the data.
        return bytes.size() >= tail.size() && std::equal(tail.begin(), tail.end(), bytes.end() - tail.size());
    };
    if (starts_as_jpeg(bytes)) {
        if (ends_with(eoi)) return std::nullopt;
        // Bytes after EOI fail the test above but not this walk, which stops at EOI.
        const auto walked = walk_jpeg(bytes);
        if (const auto* error = std::get_if<RetagError>(&walked)) return *error;
    } else if (starts_as_png(bytes)) {
        if (ends_with(iend)) return std::nullopt;
        // The header reader has checked the chunks up to the image data; from frame to
        // frame from there, keeping nothing.
        PngChunkCursor cursor(bytes);
        while (const auto chunk = cursor.next()) {
            // Tested before `whole`, so a length over the limit gives Damaged, not EndsEarly.
            if (chunk->length > max_png_length) return RetagError::Damaged;
            if (!chunk->whole || !fits(bytes.size(), chunk->offset, 12)) return RetagError::EndsEarly;
            if (chunk->is("IEND")) return std::nullopt;
        }
        return RetagError::EndsEarly;
    }
    return std::nullopt;
}

}  // namespace korvane
