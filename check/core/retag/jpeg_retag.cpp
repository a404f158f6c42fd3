#include <algorithm>
#include <optional>
#include <string_view>

#include "check/core/formats/byte_order.hpp"
#include "check/core/retag/exif_retag.hpp"
#include "check/core/formats/jpeg_segments.hpp"
#include "check/core/retag/photoshop_retag.hpp"
#include "check/core/retag/retag.hpp"
#include "check/core/retag/xmp_retag.hpp"

namespace korvane {
namespace {

constexpr std::uint8_t APP0 = 0xE0, APP1 = 0xE1, APP13 = 0xED, APP14 = 0xEE;
constexpr std::size_t max_payload = 0xFFFF - 2;

constexpr std::string_view jfif_id{"JFIF\0", 5};
constexpr std::string_view exif_id{"Exif\0\0", 6};
constexpr std::string_view xmp_id{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view photoshop_id{"Photoshop 3.0\0", 14};
constexpr std::string_view adobe_id{"Adobe", 5};

std::span<const std::uint8_t> payload_of(std::span<const std::uint8_t> bytes, const JpegSegment& s) {
    return bytes.subspan(s.payload, s.payload_size);
}

bool payload_starts(std::span<const std::uint8_t> payload, std::string_view id) {
    return payload.size() >= id.size() &&
           std::equal(id.begin(), id.end(), payload.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

bool segment_is(std::span<const std::uint8_t> bytes, const JpegSegment& s, std::uint8_t marker, std::string_view id) {
    return s.marker == marker && payload_starts(payload_of(bytes, s), id);
}

std::optional<RetagError> append_segment(std::vector<std::uint8_t>& out, std::uint8_t marker,
                                         std::string_view id, std::span<const std::uint8_t> body) {
    if (id.size() + body.size() > max_payload) {
        return RetagError::MetadataTooLarge;
    }
    out.push_back(0xFF);
    out.push_back(marker);
    put_u16(out, static_cast<std::uint16_t>(id.size() + body.size() + 2), ByteOrder::Big);
    out.insert(out.end(), id.begin(), id.end());
    out.insert(out.end(), body.begin(), body.end());
    return std::nullopt;
}

// A JFIF 1.01 APP0 at 300 x 300 dots per inch without a thumbnail.
void append_jfif(std::vector<std::uint8_t>& out) {
    const std::uint8_t body[] = {1, 1, 1, 0x01, 0x2C, 0x01, 0x2C, 0, 0};
    append_segment(out, APP0, jfif_id, body);
}

}  // namespace

RetagResult retag_jpeg_to_300dpi(std::span<const std::uint8_t> bytes) {
    const auto walked = walk_jpeg(bytes);
    if (const auto* error = std::get_if<RetagError>(&walked)) {
        return *error;
    }
    const JpegLayout& layout = std::get<JpegLayout>(walked);
    const auto any = [&](std::uint8_t marker, std::string_view id) {
        return std::any_of(layout.header.begin(), layout.header.end(),
                           [&](const JpegSegment& s) { return segment_is(bytes, s, marker, id); });
    };
    const bool has_jfif = any(APP0, jfif_id);
    const bool has_exif = any(APP1, exif_id);
    const bool adobe = any(APP14, adobe_id);

    std::vector<std::uint8_t> out;
    out.reserve(bytes.size() + 128);
    out.insert(out.end(), bytes.begin(), bytes.begin() + 2);  // SOI
    if (!has_jfif && !adobe) {
        append_jfif(out);
    }
    if (adobe && !has_jfif && !has_exif) {
        if (const auto e = append_segment(out, APP1, exif_id, minimal_exif_tiff()); e) {
            return *e;
        }
    }
    for (const JpegSegment& s : layout.header) {
        const auto whole = bytes.subspan(s.offset, s.size);
        const auto payload = payload_of(bytes, s);
        if (segment_is(bytes, s, APP0, jfif_id)) {
            // id, version (2), unit, X density (2), Y density (2), thumbnail size (2)
            if (payload.size() < jfif_id.size() + 9) {
                return RetagError::Damaged;
            }
            const std::size_t at = out.size() + (s.payload - s.offset) + jfif_id.size();
            out.insert(out.end(), whole.begin(), whole.end());
            out[at + 2] = 1;
            set_u16(out, at + 3, 300, ByteOrder::Big);
            set_u16(out, at + 5, 300, ByteOrder::Big);
        } else if (segment_is(bytes, s, APP1, exif_id)) {
            auto tiff = retag_exif_tiff(payload.subspan(exif_id.size()));
            if (const auto* error = std::get_if<RetagError>(&tiff)) {
                return *error;
            }
            if (const auto e = append_segment(out, APP1, exif_id, std::get<std::vector<std::uint8_t>>(tiff));
                e) {
                return *e;
            }
        } else if (segment_is(bytes, s, APP1, xmp_id)) {
            const auto text = payload.subspan(xmp_id.size());
            const std::string packet = retag_xmp({reinterpret_cast<const char*>(text.data()), text.size()});
            const auto* p = reinterpret_cast<const std::uint8_t*>(packet.data());
            if (const auto e = append_segment(out, APP1, xmp_id, {p, packet.size()}); e) {
                return *e;
            }
        } else if (segment_is(bytes, s, APP13, photoshop_id)) {
            const std::size_t at = out.size() + (s.payload - s.offset) + photoshop_id.size();
            out.insert(out.end(), whole.begin(), whole.end());
            retag_photoshop_resources(std::span<std::uint8_t>(out).subspan(at, payload.size() - photoshop_id.size()));
        } else {
            out.insert(out.end(), whole.begin(), whole.end());
        }
    }
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(layout.scan_start), bytes.end());
    return out;
}

}  // namespace korvane
