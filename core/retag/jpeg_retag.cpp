#include "core/retag/jpeg_retag.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "core/formats/byte_order.hpp"
#include "core/retag/exif_retag.hpp"
#include "core/retag/extended_xmp_retag.hpp"
#include "core/formats/jpeg_segments.hpp"
#include "core/formats/mpf_index.hpp"
#include "core/retag/photoshop_retag.hpp"
#include "core/retag/xmp_retag.hpp"

namespace korvane {
namespace {

using namespace jpeg_marker;
using namespace jpeg_id;

// A JFIF 1.01 APP0 at 300 x 300 dots per inch without a thumbnail.
void append_jfif(std::vector<std::uint8_t>& out) {
    const std::uint8_t body[] = {1, 1, 1, 0x01, 0x2C, 0x01, 0x2C, 0, 0};
    append_jpeg_segment(out, APP0, jfif, body);
}

// The bytes of the file made so far.
std::size_t length_of(const RetaggedFile& file) {
    std::size_t length = 0;
    for (const auto& piece : file.pieces()) length += piece.size();
    return length;
}

// An MPF index (an APP2 "MPF\0" segment): where its TIFF data stand in the source and in
// the new file. The index locates the pictures after the first one from itself and gives
// the first one's size, so where a segment before or after it changes size, they follow.
struct MpfIndexPlace {
    const JpegSegment* segment = nullptr;
    std::size_t in_out = 0;
};

// `segment`'s bytes with its index's offsets and first size moved for a new file whose
// index stands at `index_out` and whose first picture ends at `first_end_out`. Only the
// segment's own bytes are read and patched.
std::vector<std::uint8_t> followed_mpf_segment(std::span<const std::uint8_t> bytes, const JpegSegment& segment,
                                               std::size_t first_end, std::size_t index_out,
                                               std::size_t first_end_out) {
    const auto whole = segment.bytes(bytes);
    std::vector<std::uint8_t> out(whole.begin(), whole.end());
    const std::size_t index_at = segment.payload + mpf_id.size();
    auto index = std::span<std::uint8_t>(out).subspan(index_at - segment.offset, segment.payload_size - mpf_id.size());
    const auto read = read_mpf_index(index);
    if (!read) return out;
    const auto moved = [](std::uint32_t value, std::int64_t by) -> std::optional<std::uint32_t> {
        const std::int64_t v = std::int64_t{value} + by;
        if (v < 0 || v > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) return std::nullopt;
        return static_cast<std::uint32_t>(v);
    };
    const std::int64_t first_grew = static_cast<std::int64_t>(first_end_out) - static_cast<std::int64_t>(first_end);
    const std::int64_t rest_moved = static_cast<std::int64_t>(first_end_out - index_out) -
                                    static_cast<std::int64_t>(first_end - index_at);
    for (const MpEntry& e : read->entries) {
        if (e.offset == 0) {
            if (const auto size = moved(e.size, first_grew)) set_u32(index, e.size_position, *size, read->order);
        } else if (index_at + std::uint64_t{e.offset} >= first_end) {
            if (const auto offset = moved(e.offset, rest_moved)) set_u32(index, e.offset_position, *offset, read->order);
        }
    }
    return out;
}

// The retag of a walked JPEG. `mpf`: the MPF segments as they are to be written, in file
// order; empty: kept as they are, and where each index lands is noted in `places`.
RetagPieces retagged(std::span<const std::uint8_t> bytes, const JpegLayout& layout,
                     const std::vector<std::vector<std::uint8_t>>& mpf, std::vector<MpfIndexPlace>& places) {
    const auto any = [&](std::uint8_t marker, std::string_view id) {
        return std::any_of(layout.header.begin(), layout.header.end(),
                           [&](const JpegSegment& s) { return s.is(bytes, marker, id); });
    };
    const bool has_jfif = any(APP0, jfif);
    const bool has_exif = any(APP1, exif);
    const bool adobe = any(APP14, jpeg_id::adobe);

    std::vector<std::span<const std::uint8_t>> extension_parts;
    for (const JpegSegment& s : layout.header) {
        if (s.is(bytes, APP1, xmp_extension)) extension_parts.push_back(s.payload_of(bytes).subspan(xmp_extension.size()));
    }
    const auto extended = retag_extended_xmp(extension_parts);
    if (const auto* error = std::get_if<StructureError>(&extended)) return *error;
    const ExtendedXmpRetag& extension = std::get<ExtendedXmpRetag>(extended);
    std::size_t next_extension = 0;

    RetaggedFile file(bytes);
    file.keep(bytes.first(2));  // SOI
    std::vector<std::uint8_t>& out = file.made();
    if (!has_jfif && !adobe) {
        append_jfif(out);
    }
    if (adobe && !has_jfif && !has_exif) {
        if (const auto e = append_jpeg_segment(out, APP1, exif, minimal_exif_tiff()); e) {
            return *e;
        }
    }
    std::size_t next_mpf = 0;
    for (const JpegSegment& s : layout.header) {
        const auto whole = s.bytes(bytes);
        const auto payload = s.payload_of(bytes);
        if (s.is(bytes, APP0, jfif)) {
            // id, version (2), unit, X density (2), Y density (2), thumbnail size (2)
            if (payload.size() < jfif.size() + 9) {
                return StructureError::Damaged;
            }
            const std::size_t at = out.size() + (s.payload - s.offset) + jfif.size();
            out.insert(out.end(), whole.begin(), whole.end());  // patched: new bytes
            out[at + 2] = 1;
            set_u16(out, at + 3, 300, ByteOrder::Big);
            set_u16(out, at + 5, 300, ByteOrder::Big);
        } else if (s.is(bytes, APP1, exif)) {
            auto tiff = retag_exif_tiff(payload.subspan(exif.size()));
            if (const auto* error = std::get_if<StructureError>(&tiff)) {
                return *error;
            }
            if (const auto e = append_jpeg_segment(out, APP1, exif, std::get<std::vector<std::uint8_t>>(tiff));
                e) {
                return *e;
            }
        } else if (s.is(bytes, APP1, xmp)) {
            const auto text = payload.subspan(xmp.size());
            const std::string packet =
                with_extended_xmp_renamed(retag_xmp({reinterpret_cast<const char*>(text.data()), text.size()}), extension);
            const auto* p = reinterpret_cast<const std::uint8_t*>(packet.data());
            if (const auto e = append_jpeg_segment(out, APP1, xmp, {p, packet.size()}); e) {
                return *e;
            }
        } else if (s.is(bytes, APP1, xmp_extension)) {
            const auto& parts = extension.in_place_of[next_extension++];
            if (!parts) file.keep(whole);
            for (const auto& part : parts.value_or(std::vector<ExtendedXmpRetag::Payload>{})) {
                if (const auto e = append_jpeg_segment(out, APP1, xmp_extension, part); e) return *e;
            }
        } else if (s.is(bytes, APP13, photoshop)) {
            const std::size_t at = out.size() + (s.payload - s.offset) + photoshop.size();
            out.insert(out.end(), whole.begin(), whole.end());
            retag_photoshop_resources(std::span<std::uint8_t>(out).subspan(at, payload.size() - photoshop.size()));
        } else if (s.is(bytes, APP2, mpf_id) && next_mpf < mpf.size()) {
            const auto& patched = mpf[next_mpf++];
            out.insert(out.end(), patched.begin(), patched.end());
        } else {
            if (s.is(bytes, APP2, mpf_id)) {
                places.push_back({&s, length_of(file) + (s.payload - s.offset) + mpf_id.size()});
            }
            file.keep(whole);
        }
    }
    file.keep(bytes.subspan(layout.scan_start));
    return file;
}

}  // namespace

RetagPieces retag_jpeg_to_300dpi_in_pieces(std::span<const std::uint8_t> bytes) {
    const auto walked = walk_jpeg(bytes);
    if (const auto* error = std::get_if<StructureError>(&walked)) {
        return *error;
    }
    const JpegLayout& layout = std::get<JpegLayout>(walked);
    std::vector<MpfIndexPlace> places;
    auto kept = retagged(bytes, layout, {}, places);
    const auto* file = std::get_if<RetaggedFile>(&kept);
    if (file == nullptr || places.empty()) return kept;
    // An MPO: once more with its indexes following what changed size around them (which
    // a patched index does not: it keeps its own).
    const std::size_t first_end_out = length_of(*file) - (bytes.size() - layout.end);
    std::vector<std::vector<std::uint8_t>> mpf;
    for (const MpfIndexPlace& p : places) {
        mpf.push_back(followed_mpf_segment(bytes, *p.segment, layout.end, p.in_out, first_end_out));
    }
    std::vector<MpfIndexPlace> unused;
    return retagged(bytes, layout, mpf, unused);
}

RetagResult retag_jpeg_to_300dpi(std::span<const std::uint8_t> bytes) {
    return joined(retag_jpeg_to_300dpi_in_pieces(bytes));
}

}  // namespace korvane
