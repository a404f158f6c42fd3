#include "check/core/formats/data_completeness.hpp"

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

}  // namespace korvane
