#include "check/core/retag/exif_carry.hpp"

#include <algorithm>
#include <string_view>

#include "check/core/formats/byte_order.hpp"
#include "check/core/formats/jpeg_segments.hpp"
#include "check/core/formats/png_chunks.hpp"
#include "check/core/formats/tiff_ifd.hpp"

namespace korvane {
namespace {

constexpr std::string_view exif_id{"Exif\0\0", 6};
constexpr std::uint16_t tag_orientation = 274;

bool starts_with(std::span<const std::uint8_t> b, std::string_view id) {
    return b.size() >= id.size() && std::equal(id.begin(), id.end(), b.begin(), [](char c, std::uint8_t x) {
               return static_cast<std::uint8_t>(c) == x;
           });
}

std::vector<std::uint8_t> without_exif_prefix(std::span<const std::uint8_t> b) {
    if (starts_with(b, exif_id)) b = b.subspan(exif_id.size());
    return {b.begin(), b.end()};
}

std::optional<std::vector<std::uint8_t>> jpeg_exif(std::span<const std::uint8_t> bytes) {
    const auto walked = walk_jpeg(bytes);
    const auto* layout = std::get_if<JpegLayout>(&walked);
    if (layout == nullptr) return std::nullopt;
    for (const JpegSegment& s : layout->header) {
        const auto payload = bytes.subspan(s.payload, s.payload_size);
        if (s.marker == 0xE1 && starts_with(payload, exif_id)) return without_exif_prefix(payload);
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

// RIFF chunks after "RIFF" size "WEBP": fourcc, little-endian size, data padded to even.
std::optional<std::vector<std::uint8_t>> webp_exif(std::span<const std::uint8_t> bytes) {
    std::size_t pos = 12;
    while (fits(bytes.size(), pos, 8)) {
        const std::uint32_t size = *get_u32(bytes, pos + 4, ByteOrder::Little);
        if (!fits(bytes.size(), pos + 8, size)) return std::nullopt;
        if (starts_with(bytes.subspan(pos), "EXIF")) return without_exif_prefix(bytes.subspan(pos + 8, size));
        pos += 8 + std::size_t{size} + size % 2;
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
    if (!orientation || *orientation <= 1 || *orientation > 8) return std::nullopt;
    std::vector<std::uint8_t> out{'M', 'M', 0, 42};
    put_u32(out, 8, ByteOrder::Big);
    put_u16(out, 1, ByteOrder::Big);
    put_u16(out, tag_orientation, ByteOrder::Big);
    put_u16(out, tiff_type::Short, ByteOrder::Big);
    put_u32(out, 1, ByteOrder::Big);
    put_u16(out, static_cast<std::uint16_t>(*orientation), ByteOrder::Big);
    put_u16(out, 0, ByteOrder::Big);
    put_u32(out, 0, ByteOrder::Big);  // no further IFD
    return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> find_exif(std::span<const std::uint8_t> bytes) {
    if (starts_as_jpeg(bytes)) return jpeg_exif(bytes);
    if (starts_as_png(bytes)) return png_exif(bytes);
    if (starts_with(bytes, "RIFF") && bytes.size() >= 12 && starts_with(bytes.subspan(8), "WEBP")) {
        return webp_exif(bytes);
    }
    if (starts_with(bytes, "II") || starts_with(bytes, "MM")) return tiff_orientation(bytes);
    return std::nullopt;
}

RetagResult with_exif(std::span<const std::uint8_t> encoded, std::span<const std::uint8_t> tiff) {
    std::vector<std::uint8_t> out;
    if (starts_as_jpeg(encoded)) {
        const auto walked = walk_jpeg(encoded);
        if (const auto* error = std::get_if<RetagError>(&walked)) return *error;
        const auto& header = std::get<JpegLayout>(walked).header;
        if (exif_id.size() + tiff.size() + 2 > 0xFFFF) return RetagError::MetadataTooLarge;
        const bool jfif_first = !header.empty() && header.front().marker == 0xE0 &&
                                starts_with(encoded.subspan(header.front().payload), std::string_view("JFIF\0", 5));
        const std::size_t at = jfif_first ? header.front().offset + header.front().size : 2;
        out.assign(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(at));
        out.push_back(0xFF);
        out.push_back(0xE1);
        put_u16(out, static_cast<std::uint16_t>(exif_id.size() + tiff.size() + 2), ByteOrder::Big);
        out.insert(out.end(), exif_id.begin(), exif_id.end());
        out.insert(out.end(), tiff.begin(), tiff.end());
        out.insert(out.end(), encoded.begin() + static_cast<std::ptrdiff_t>(at), encoded.end());
        return out;
    }
    const auto walked = walk_png_chunks(encoded);
    if (const auto* error = std::get_if<RetagError>(&walked)) return *error;
    if (tiff.size() > max_png_length) return RetagError::MetadataTooLarge;
    const auto at = static_cast<std::size_t>(std::get<std::vector<PngChunk>>(walked).front().end());  // after IHDR
    out.assign(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(at));
    append_png_chunk(out, "eXIf", tiff);
    out.insert(out.end(), encoded.begin() + static_cast<std::ptrdiff_t>(at), encoded.end());
    return out;
}

}  // namespace korvane
