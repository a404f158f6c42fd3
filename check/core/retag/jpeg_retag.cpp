/*
 * Rewrites the resolution a JPEG declares in its header segments and leaves the image data as it
 * is. walk_jpeg() first splits the file; a look over all header segments then decides which
 * declaration has to be added in front, and a second pass handles them in file order. Segments
 * that declare a resolution are rebuilt or patched in the made() buffer, while the others and
 * everything from the scan on go through keep(). The first error ends the retag.
 */
#include "check/core/retag/jpeg_retag.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "check/core/formats/byte_order.hpp"
#include "check/core/retag/exif_retag.hpp"
#include "check/core/formats/jpeg_segments.hpp"
#include "check/core/retag/photoshop_retag.hpp"
#include "check/core/retag/xmp_retag.hpp"

namespace korvane {
namespace {

using namespace jpeg_marker;
using namespace jpeg_id;

// A JFIF 1.01 APP0 at 300 x 300 dots per inch without a thumbnail.
void append_jfif(std::vector<std::uint8_t>& out) {
    const std::uint8_t body[] = {1, 1, 1, 0x01, 0x2C, 0x01, 0x2C, 0, 0};
    append_jpeg_segment(out, APP0, jfif, body);
}

}  // namespace

RetagPieces retag_jpeg_to_300dpi_in_pieces(std::span<const std::uint8_t> bytes) {
    const auto walked = walk_jpeg(bytes);
    if (const auto* error = std::get_if<RetagError>(&walked)) {
        return *error;
    }
    const JpegLayout& layout = std::get<JpegLayout>(walked);
    const auto any = [&](std::uint8_t marker, std::string_view id) {
        return std::any_of(layout.header.begin(), layout.header.end(),
                           [&](const JpegSegment& s) { return s.is(bytes, marker, id); });
    };
    const bool has_jfif = any(APP0, jfif);
    const bool has_exif = any(APP1, exif);
    const bool adobe = any(APP14, jpeg_id::adobe);

    RetaggedFile file(bytes);
    file.keep(bytes.first(2));  // SOI
    std::vector<std::uint8_t>& out = file.made();
    // An Adobe file gets no new JFIF segment: decoders such as libjpeg take JFIF to mean YCbCr and
    // then pass over the colour transform in the Adobe marker, which would spoil the colours of an
    // RGB file.
    if (!has_jfif && !adobe) {
        append_jfif(out);
    }
    // Without JFIF or Exif such a file would have no segment to carry 300 DPI, so it gets a
    // minimal Exif.
    if (adobe && !has_jfif && !has_exif) {
        if (const auto e = append_jpeg_segment(out, APP1, exif, minimal_exif_tiff()); e) {
            return *e;
        }
    }
    for (const JpegSegment& s : layout.header) {
        const auto whole = s.bytes(bytes);
        const auto payload = s.payload_of(bytes);
        if (s.is(bytes, APP0, jfif)) {
            // id, version (2), unit, X density (2), Y density (2), thumbnail size (2)
            if (payload.size() < jfif.size() + 9) {
                return RetagError::Damaged;
            }
            // Where the version will stand in `out`, so it must be computed before the insert. The
            // unit is then at + 2 and the densities at + 3 and at + 5; version and thumbnail stay.
            const std::size_t at = out.size() + (s.payload - s.offset) + jfif.size();
            out.insert(out.end(), whole.begin(), whole.end());  // patched: new bytes
            out[at + 2] = 1;
            set_u16(out, at + 3, 300, ByteOrder::Big);
            set_u16(out, at + 5, 300, ByteOrder::Big);
        } else if (s.is(bytes, APP1, exif)) {
            auto tiff = retag_exif_tiff(payload.subspan(exif.size()));
            if (const auto* error = std::get_if<RetagError>(&tiff)) {
                return *error;
            }
            // The TIFF data may have grown by an appended directory, so the segment is built anew
            // with its own length, which can fail.
            if (const auto e = append_jpeg_segment(out, APP1, exif, std::get<std::vector<std::uint8_t>>(tiff));
                e) {
                return *e;
            }
        } else if (s.is(bytes, APP1, xmp)) {
            const auto text = payload.subspan(xmp.size());
            const std::string packet = retag_xmp({reinterpret_cast<const char*>(text.data()), text.size()});
            const auto* p = reinterpret_cast<const std::uint8_t*>(packet.data());
            if (const auto e = append_jpeg_segment(out, APP1, xmp, {p, packet.size()}); e) {
                return *e;
            }
        } else if (s.is(bytes, APP13, photoshop)) {
            // Patched inside the copy: no resource changes size, so the segment's length field
            // stays right. Without a resolution resource the copy simply stays identical.
            const std::size_t at = out.size() + (s.payload - s.offset) + photoshop.size();
            out.insert(out.end(), whole.begin(), whole.end());
            retag_photoshop_resources(std::span<std::uint8_t>(out).subspan(at, payload.size() - photoshop.size()));
        } else {
            file.keep(whole);
        }
    }
    file.keep(bytes.subspan(layout.scan_start));
    return file;
}

RetagResult retag_jpeg_to_300dpi(std::span<const std::uint8_t> bytes) {
    return joined(retag_jpeg_to_300dpi_in_pieces(bytes));
}

}  // namespace korvane
