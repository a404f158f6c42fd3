#include "core/formats/png_header.hpp"

#include <algorithm>
#include <string_view>

#include "core/formats/byte_order.hpp"
#include "core/formats/exif_resolution.hpp"
#include "core/formats/header_reads.hpp"
#include "core/formats/png_chunks.hpp"
#include "core/formats/png_text.hpp"
#include "core/formats/resolution_field.hpp"
#include "core/formats/xmp_resolution.hpp"

namespace korvane {

namespace {

constexpr auto be = ByteOrder::Big;

// pHYs: x and y pixels per unit, then the unit (1 metre; 0 an aspect ratio only).
std::optional<ResolutionField> phys_field(std::span<const std::uint8_t> data) {
    if (data.size() != 9 || data[8] != 1) return std::nullopt;
    return stored_field(FieldKind::PngPhys, {*get_u32(data, 0, be)}, {*get_u32(data, 4, be)}, StoredUnit::Metre, false);
}

// The bit depths PNG allows for each colour type. Any other IHDR is one no decoder
// reads, and a lossless retag would give it a 300 DPI declaration it cannot live up to.
bool valid_depth(std::uint8_t colour_type, std::uint8_t depth) {
    switch (colour_type) {
        case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6: return depth == 8 || depth == 16;
        default: return false;
    }
}

// How far back from IEND to look for the chunks after the image data before stepping
// forward instead: more than the last IDAT of libpng's writers (8 KiB) and the metadata
// they put after it, little beside a file whose image data is one long IDAT, which the
// cursor then steps over in a few frames (about 16 us for the look back).
constexpr std::size_t max_tail_scan = std::size_t{256} << 10;

// A text chunk holding a raw profile of Exif or XMP: "Raw profile type exif" (TIFF data,
// optionally after "Exif\0\0"), "... APP1" (the same, or XMP after its namespace, as in a
// JPEG's APP1) or "... xmp". A text that cannot be read as one (a broken stream, no hex,
// no TIFF data) declares nothing, as readers drop it; one that would inflate past the
// limit is refused unread.
FieldResult text_field(std::span<const std::uint8_t> file, const PngChunk& chunk, std::size_t& budget) {
    using namespace std::string_view_literals;
    const auto data = chunk.data(file);
    const auto text = parse_png_text(chunk.type_name(), data);
    if (!text) return std::nullopt;
    const auto type = raw_profile_type(text->keyword);
    if (!type || (*type != "exif" && *type != "APP1" && *type != "xmp")) return std::nullopt;
    if (!png_crc_matches(file, chunk)) return std::nullopt;
    const auto value = png_text_value_in_budget(*text, data, budget);
    if (const auto* refusal = std::get_if<TextRefusal>(&value)) {
        switch (*refusal) {
            case TextRefusal::Damaged: return std::nullopt;
            case TextRefusal::TooLarge: return HeaderError::TextTooLarge;
            case TextRefusal::TooMany: return HeaderError::TextsTooLarge;
        }
    }
    const auto profile = decode_raw_profile(std::get<std::string>(value));
    if (!profile) return std::nullopt;
    std::span<const std::uint8_t> bytes = profile->bytes;
    constexpr auto xmp_namespace = "http://ns.adobe.com/xap/1.0/\0"sv;
    if (*type == "xmp" || (*type == "APP1" && matches(bytes, 0, xmp_namespace))) {
        if (*type == "APP1") bytes = bytes.subspan(xmp_namespace.size());
        return xmp_resolution({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, FieldKind::PngTextXmp);
    }
    if (matches(bytes, 0, "Exif\0\0"sv)) bytes = bytes.subspan(6);
    if (!matches(bytes, 0, "MM\0*"sv) && !matches(bytes, 0, "II*\0"sv)) return std::nullopt;
    auto field = exif_resolution(bytes);
    if (std::holds_alternative<HeaderError>(field)) return std::nullopt;
    if (auto& declared = std::get<std::optional<ResolutionField>>(field)) declared->kind = FieldKind::PngText;
    return field;
}

// eXIf and the text chunks, before the image data or after it.
std::optional<HeaderError> read_metadata(ImageInfo& info, std::span<const std::uint8_t> file, const PngChunk& chunk,
                                         std::size_t& text_budget) {
    if (chunk.is("eXIf")) {
        // Readers drop an eXIf whose CRC fails.
        if (!png_crc_matches(file, chunk)) return std::nullopt;
        return add_field(info, exif_resolution(chunk.data(file)));
    }
    if (chunk.is("tEXt") || chunk.is("zTXt") || chunk.is("iTXt"))
        return add_field(info, text_field(file, chunk, text_budget));
    return std::nullopt;
}

// read_png_start() without counting a header read: read_png() is counted by its caller.
std::variant<PngStart, HeaderError> png_start(std::span<const std::uint8_t> file) {
    PngStart start;
    ImageInfo& info = start.info;
    info.format = Format::Png;
    bool seen_phys = false;

    PngChunkCursor chunks(file);
    for (bool first = true;; first = false) {
        const auto chunk = chunks.next();
        if (!chunk || chunk->length > max_png_length) return HeaderError::Damaged;
        const bool is_ihdr = chunk->is("IHDR");
        if (first != is_ihdr) return HeaderError::Damaged;  // IHDR comes first, and only there
        if (chunk->is("IDAT")) {
            start.image_data = chunk->offset;
            start.after_image_data = chunk->end();
            return start;
        }
        if (chunk->is("IEND")) return HeaderError::Damaged;  // no image data at all
        if (!chunk->whole) return HeaderError::Damaged;

        const auto data = chunk->data(file);
        // A chunk whose CRC fails is damaged; readers stop on a critical one (IHDR) and
        // drop an ancillary one (pHYs, eXIf, text), as this one does.
        if (is_ihdr) {
            if (!png_crc_matches(file, *chunk) || chunk->length != 13) return HeaderError::Damaged;
            info.width = *get_u32(data, 0, be);
            info.height = *get_u32(data, 4, be);
            if (info.width == 0 || info.height == 0 || info.width > max_png_length || info.height > max_png_length)
                return HeaderError::Damaged;
            // Compression and filter method 0 are the only ones; interlace is 0 or 1 (Adam7).
            if (!valid_depth(data[9], data[8]) || data[10] != 0 || data[11] != 0 || data[12] > 1)
                return HeaderError::Damaged;
        } else if (chunk->is("pHYs") && !seen_phys && png_crc_matches(file, *chunk)) {
            seen_phys = true;
            if (auto field = phys_field(data)) info.fields.push_back(std::move(*field));
        } else if (auto error = read_metadata(info, file, *chunk, start.text_budget)) {
            return *error;
        }
    }
}

}  // namespace

std::variant<PngStart, HeaderError> read_png_start(std::span<const std::uint8_t> file) {
    count_header_read();
    return png_start(file);
}

std::variant<ImageInfo, HeaderError, TailSearch> read_png_end(const PngStart& start, FileEnd end) {
    ImageInfo info = start.info;
    std::size_t text_budget = start.text_budget;
    const auto tail = png_chunks_after_image_data(end, start.image_data, max_tail_scan);
    if (const auto* chunks = std::get_if<std::vector<PngChunk>>(&tail)) {
        for (const PngChunk& chunk : *chunks)
            if (auto error = read_metadata(info, end.bytes, chunk, text_budget)) return *error;
        return info;
    }
    if (std::get<TailSearch>(tail) == TailSearch::NeedsEarlierBytes) return TailSearch::NeedsEarlierBytes;
    // From frame to frame after the first IDAT instead. A file whose data stop short
    // declares what its whole chunks there do; the analysis refuses it anyway.
    if (start.after_image_data < end.offset) return TailSearch::NotFound;
    const auto from = std::min<std::uint64_t>(start.after_image_data - end.offset, end.bytes.size());
    const auto rest = end.bytes.subspan(static_cast<std::size_t>(from));
    PngChunkCursor chunks(rest, 0);
    while (const auto chunk = chunks.next()) {
        if (!chunk->whole || chunk->length > max_png_length || chunk->is("IEND")) break;
        if (auto error = read_metadata(info, rest, *chunk, text_budget)) return *error;
    }
    return info;
}

HeaderResult read_png(std::span<const std::uint8_t> file) {
    const auto start = png_start(file);
    if (const auto* error = std::get_if<HeaderError>(&start)) return *error;
    // All of the file reaches back to the image data: the end is read, with no TailSearch.
    const auto end = read_png_end(std::get<PngStart>(start), {file, 0});
    if (const auto* error = std::get_if<HeaderError>(&end)) return *error;
    return std::get<ImageInfo>(end);
}

}  // namespace korvane
