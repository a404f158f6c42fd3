#include "core/formats/jpeg_header.hpp"

#include <optional>
#include <string_view>

#include "core/formats/byte_order.hpp"
#include "core/formats/exif_resolution.hpp"
#include "core/formats/jpeg_segments.hpp"
#include "core/formats/photoshop_resources.hpp"
#include "core/formats/resolution_field.hpp"

namespace korvane {

namespace {

constexpr auto be = ByteOrder::Big;

constexpr std::size_t resolution_info_size = 16;

// APP0 "JFIF\0": version (2), unit, X density, Y density. Unit 0 is an aspect ratio.
std::optional<ResolutionField> jfif_field(std::span<const std::uint8_t> payload) {
    const auto unit = get_u8(payload, 7);
    const auto x = get_u16(payload, 8, be);
    const auto y = get_u16(payload, 10, be);
    if (!unit || !x || !y) return std::nullopt;  // too short to hold a density
    if (*unit != 1 && *unit != 2) return std::nullopt;
    return stored_field(FieldKind::Jfif, {*x}, {*y}, *unit == 1 ? StoredUnit::Inch : StoredUnit::Centimetre, false);
}

// APP13 "Photoshop 3.0\0": image resources. Resource 0x03ED (16 bytes; a shorter one
// declares nothing) starts with the horizontal resolution (16.16 fixed, pixels per inch)
// and holds the vertical one at byte 8.
std::optional<ResolutionField> photoshop_field(std::span<const std::uint8_t> resources) {
    PhotoshopResourceCursor cursor(resources);
    while (const auto resource = cursor.next()) {
        if (resource->id != photoshop_id::ResolutionInfo) continue;
        if (resource->size < resolution_info_size) return std::nullopt;
        const auto data = resources.subspan(resource->data, resource->size);
        return stored_field(FieldKind::Photoshop, {*get_u32(data, 0, be), 65536}, {*get_u32(data, 8, be), 65536},
                            StoredUnit::Inch, true);
    }
    return std::nullopt;
}

}  // namespace

HeaderResult read_jpeg(std::span<const std::uint8_t> file) {
    ImageInfo info;
    info.format = Format::Jpeg;
    bool have_size = false, seen_jfif = false, seen_exif = false, seen_photoshop = false;

    // Any fault of the walk (cut short, no marker where one must be, EOI before a scan, a
    // length that does not fit) leaves no header to read.
    JpegSegmentCursor cursor(file);
    while (true) {
        const auto step = cursor.next();
        const auto* segment = std::get_if<JpegSegment>(&step);
        if (segment == nullptr) return HeaderError::Damaged;
        const std::uint8_t marker = segment->marker;
        if (jpeg_marker::is_standalone(marker)) continue;
        if (marker == jpeg_marker::SOS) break;  // start of scan: the header ends here

        const auto payload = segment->payload_of(file);
        if (jpeg_marker::is_frame_header(marker) && !have_size) {
            const auto height = get_u16(payload, 1, be);
            const auto width = get_u16(payload, 3, be);
            if (!height || !width || *height == 0 || *width == 0) return HeaderError::Damaged;
            info.width = *width;
            info.height = *height;
            have_size = true;
        } else if (!seen_jfif && segment->is(file, jpeg_marker::APP0, jpeg_id::jfif)) {
            seen_jfif = true;
            if (auto field = jfif_field(payload)) info.fields.push_back(std::move(*field));
        } else if (!seen_exif && segment->is(file, jpeg_marker::APP1, jpeg_id::exif)) {
            seen_exif = true;
            if (auto error = add_field(info, exif_resolution(payload))) return *error;
        } else if (!seen_photoshop && segment->is(file, jpeg_marker::APP13, jpeg_id::photoshop)) {
            if (auto field = photoshop_field(payload.subspan(jpeg_id::photoshop.size()))) {
                seen_photoshop = true;
                info.fields.push_back(std::move(*field));
            }
        }
    }
    if (!have_size) return HeaderError::Damaged;
    return info;
}

}  // namespace korvane
