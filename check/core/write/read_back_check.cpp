/*
 * Parses the header of the given bytes and compares its size and resolution fields with what is
 * expected, without decoding any pixels here.
 */
#include "check/core/write/read_back_check.hpp"

#include <algorithm>

#include "check/core/formats/image_header.hpp"

namespace korvane {

bool declares_300dpi(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height) {
    const auto header = read_image_header(bytes);
    const auto* info = std::get_if<ImageInfo>(&header);
    // The test for no fields is needed because all_of is true of an empty range.
    if (info == nullptr || info->width != width || info->height != height || info->fields.empty()) {
        return false;
    }
    const Dpi exactly_300{300, true};
    return std::all_of(info->fields.begin(), info->fields.end(),
                       [&](const ResolutionField& f) { return f.x == exactly_300 && f.y == exactly_300; });
}

}  // namespace korvane
