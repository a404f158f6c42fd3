/*
 * Takes Exif out of a source image and puts it into a newly encoded JPEG or PNG. find_exif()
 * chooses a reader by the first bytes and returns bare TIFF data in a buffer of its own;
 * with_exif() inserts such data into a copy of the encoded file, with the Exif identifier in front
 * only for JPEG. A source that cannot be walked counts as one without Exif, whereas an encoded
 * file that cannot be walked is an error. Exif already in the encoded file is not removed, so it
 * should carry none.
 */
#include "check/core/retag/exif_carry.hpp"

#include <string_view>

#include "check/core/formats/byte_order.hpp"
#include "check/core/formats/jpeg_segments.hpp"
#include "check/core/formats/png_chunks.hpp"
#include "check/core/formats/riff_chunks.hpp"
#include "check/core/formats/tiff_ifd.hpp"

namespace korvane {
namespace {

constexpr std::string_view exif_id = jpeg_id::exif;  // in front of the TIFF data in a JPEG, and in some PNGs and WebPs
constexpr std::uint16_t tag_orientation = 274;

// Strips one prefix if there is one and copies the rest, so the result does not depend on the
// source bytes staying alive.
std::vector<std::uint8_t> without_exif_prefix(std::span<const std::uint8_t> b) {
    if (matches(b, 0, exif_id)) b = b.subspan(exif_id.size());
    return {b.begin(), b.end()};
}

std::optional<std::vector<std::uint8_t>> jpeg_exif(std::span<const std::uint8_t> bytes) {
    const auto walked = walk_jpeg(bytes);
    const auto* layout = std::get_if<JpegLayout>(&walked);
    if (layout == nullptr) return std::nullopt;
    for (const JpegSegment& s : layout->header) {
        // APP1 also carries XMP, so the marker alone is not enough. The first match wins.
        if (s.is(bytes, jpeg_marker::APP1, exif_id)) return without_exif_prefix(s.payload_of(bytes));
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> png_exif(std::span<const std::uint8_t> bytes) {
    // The source was walked with its CRCs before it was decoded.
    const auto walked = walk_png_chunks(bytes, PngCrcs::Skip);
    const auto* chunks = std::get_if<std::vector<PngChunk>>(&walked);
    if (chunks == nullptr) return std::nullopt;
    for (const PngChunk& c : *chunks) {
        if (c.is("eXIf")) return without_exif_prefix(c.data(bytes));
    }
    return std::nullopt;
}

// The EXIF chunk among the RIFF chunks, within the RIFF size as the reader reads them.
std::optional<std::vector<std::uint8_t>> webp_exif(std::span<const std::uint8_t> bytes) {
    RiffChunkCursor chunks(bytes);
    while (const auto chunk = chunks.next()) {
        if (chunk->is("EXIF")) return without_exif_prefix(chunk->data);
    }
    return std::nullopt;
}

// A TIFF file's orientation lives in its own IFD0; the new file gets it as Exif.
std::optional<std::vector<std::uint8_t>> tiff_orientation(std::span<const std::uint8_t> bytes) {
    const auto data = TiffData::open(bytes);
    if (!data) return std::nullopt;
    const auto read = data->ifd(data->first_ifd());
    const Ifd* ifd0 = std::get_if<Ifd>(&read);
    const IfdEntry* entry = ifd0 != nullptr ? ifd0->find(tag_orientation) : nullptr;
    const auto orientation = entry != nullptr ? data->unsigned_value(*entry) : std::nullopt;
    // 1 means upright, the same as no tag, so there is nothing to carry; the defined values end at
    // 8, so 0 and 9 are dropped too.
    if (!orientation || *orientation <= 1 || *orientation > 8) return std::nullopt;
    std::vector<std::uint8_t> out;
    // The header takes 8 bytes, so the IFD appended next starts at offset 8. Header, entry and IFD
    // must name the same byte order; the source's own does not matter, as the orientation is
    // already a plain number.
    append_tiff_header(out, ByteOrder::Big, 8);
    append_ifd(out, {ifd_entry(tag_orientation, tiff_type::Short, *orientation, ByteOrder::Big)}, 0, ByteOrder::Big);
    return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> find_exif(std::span<const std::uint8_t> bytes) {
    if (starts_as_jpeg(bytes)) return jpeg_exif(bytes);
    if (starts_as_png(bytes)) return png_exif(bytes);
    // RIFF also wraps other formats such as WAV, so the form type at offset 8, behind the four
    // size bytes, has to match as well.
    if (matches(bytes, 0, "RIFF") && matches(bytes, 8, "WEBP")) {
        return webp_exif(bytes);
    }
    // Only the byte order mark is tested here; what TiffData::open() turns down comes back as
    // nullopt.
    if (matches(bytes, 0, "II") || matches(bytes, 0, "MM")) return tiff_orientation(bytes);
    return std::nullopt;
}

RetagResult with_exif(std::span<const std::uint8_t> encoded, std::span<const std::uint8_t> tiff) {
    std::vector<std::uint8_t> out;
    if (starts_as_jpeg(encoded)) {
        const auto walked = walk_jpeg(encoded);
        if (const auto* error = std::get_if<RetagError>(&walked)) return *error;
        const auto& header = std::get<JpegLayout>(walked).header;
        const bool jfif_first = !header.empty() && header.front().is(encoded, jpeg_marker::APP0, jpeg_id::jfif);
        // JFIF wants its APP0 directly after SOI, so the Exif goes behind it: a segment at offset
        // 2 with size 18 gives 20. Without one, 2 is the length of SOI.
        const std::size_t at = jfif_first ? header.front().offset + header.front().size : 2;
        out.assign(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(at));
        if (const auto error = append_jpeg_segment(out, jpeg_marker::APP1, exif_id, tiff)) return *error;
        out.insert(out.end(), encoded.begin() + static_cast<std::ptrdiff_t>(at), encoded.end());
        return out;
    }
    // Whatever does not start as a JPEG is walked as a PNG, and the walker's error is passed on.
    const auto walked = walk_png_chunks(encoded);
    if (const auto* error = std::get_if<RetagError>(&walked)) return *error;
    // Has to be tested before the append, which reports no error here.
    if (tiff.size() > max_png_length) return RetagError::MetadataTooLarge;
    // Behind IHDR the new chunk cannot split the run of IDAT chunks, which PNG requires to be
    // consecutive.
    const auto at = static_cast<std::size_t>(std::get<std::vector<PngChunk>>(walked).front().end());  // after IHDR
    out.assign(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(at));
    append_png_chunk(out, "eXIf", tiff);
    // The rest is copied as it is: a PNG CRC covers only its own chunk, so the insertion leaves
    // the others valid.
    out.insert(out.end(), encoded.begin() + static_cast<std::ptrdiff_t>(at), encoded.end());
    return out;
}

}  // namespace korvane
