/*
 * Turns a picture's header into its print size in centimetres, or into the one Failure that stops
 * it. analyse_bytes() parses the header and checks the data's end. analyse_header() maps what they
 * found to a Failure, or passes the parsed info to analyse_info() for the arithmetic.
 */
#include "core/measure/analysis.hpp"

#include "core/formats/data_completeness.hpp"
#include "core/measure/rounding.hpp"

namespace korvane {

namespace {

// The lowest value on one axis over every field; on a tie the first in file order.
Dpi lowest(const std::vector<ResolutionField>& fields, Dpi ResolutionField::*axis) {
    // front() needs at least one field; analyse_info() returns NoResolution before it gets here
    // with none.
    Dpi low = fields.front().*axis;
    for (const auto& field : fields)
        if ((field.*axis).value < low.value) low = field.*axis;
    return low;
}

}  // namespace

// Pixels over dpi are inches, 2.54 cm each: 3000 pixels at 300 dpi give 25.4 cm.
double print_size_cm(std::uint32_t pixels, double dpi) { return static_cast<double>(pixels) / dpi * 2.54; }

std::variant<Analysis, Failure> analyse_info(const ImageInfo& info) {
    if (info.fields.empty()) return Failure::NoResolution;
    Analysis a;
    a.info = info;
    // Each axis is searched on its own, so the pair may mix fields: 300 x 72 and 150 x 200 give
    // 150 x 72.
    a.x_dpi = lowest(info.fields, &ResolutionField::x);
    a.y_dpi = lowest(info.fields, &ResolutionField::y);
    // Must come before print_size_cm(), which divides by these values.
    if (a.x_dpi.value == 0 || a.y_dpi.value == 0) return Failure::ZeroResolution;
    a.cmwidth = print_size_cm(info.width, a.x_dpi.value);
    a.cmheight = print_size_cm(info.height, a.y_dpi.value);
    a.cmwidthround = round_to_hundredths(a.cmwidth);
    a.cmheightround = round_to_hundredths(a.cmheight);
    a.falls_short = a.y_dpi.value < 300 || a.x_dpi.value < 300;
    return a;
}

std::variant<Analysis, Failure> analyse_header(const HeaderResult& header, std::optional<StructureError> end_fault) {
    if (const auto* error = std::get_if<HeaderError>(&header)) {
        switch (*error) {
            case HeaderError::NotAnImage: return Failure::NotAnImage;
            case HeaderError::TextTooLarge: return Failure::TextTooLarge;
            case HeaderError::TextsTooLarge: return Failure::TextsTooLarge;
            case HeaderError::Damaged: break;
        }
        return Failure::Damaged;
    }
    if (end_fault) return *end_fault == StructureError::EndsEarly ? Failure::EndsEarly : Failure::Damaged;
    return analyse_info(std::get<ImageInfo>(header));
}

std::variant<Analysis, Failure> analyse_bytes(std::span<const std::uint8_t> bytes) {
    const auto header = read_image_header(bytes);
    // The end is checked only when the header parsed; otherwise the header's error decides.
    return analyse_header(header, std::holds_alternative<ImageInfo>(header) ? find_end_fault(bytes) : std::nullopt);
}

}  // namespace korvane
