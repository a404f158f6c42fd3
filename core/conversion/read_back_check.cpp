#include "core/conversion/read_back_check.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/formats/bmp_header.hpp"
#include "core/formats/byte_order.hpp"
#include "core/formats/file_pieces.hpp"
#include "core/formats/image_header.hpp"
#include "core/formats/jpeg_segments.hpp"
#include "core/formats/png_chunks.hpp"
#include "core/formats/tiff_header.hpp"

namespace korvane {
namespace {

using Range = std::pair<std::uint64_t, std::uint64_t>;  // [from, to) in the whole file

// A part of the file as judged: its bytes, or, for a large chunk the header reader only
// steps over, a chunk of the same type with no data.
struct Part {
    Range range;
    std::optional<PngChunk> empty_of_type;
};

// Below this a file is joined whole: the copy costs less than the walk saves.
constexpr std::uint64_t join_whole_below = std::uint64_t{16} << 20;

// Larger than this, an ancillary chunk the header reader only steps over is judged empty.
constexpr std::uint32_t stand_in_above = std::uint32_t{1} << 20;

// The ancillary bit of the type's first byte, whatever the byte.
bool is_ancillary(const PngChunk& chunk) { return (static_cast<std::uint8_t>(chunk.type[0]) & 0x20U) != 0; }

// A PNG's chunks but the IDATs between the first and the last, large ancillary chunks
// the header reader steps over (as empty ones), and whatever follows IEND; nullopt where
// the chunks do not walk to IEND. The file judged is then as large as its headers, not
// as the file: a lossless PNG with a chunk of hundreds of MiB is not held twice.
std::optional<std::vector<Part>> png_parts(const FilePieces& file) {
    std::vector<PngChunk> chunks;
    PngChunkCursor cursor(file);
    for (;;) {
        const auto chunk = cursor.next();
        if (!chunk || !chunk->whole) return std::nullopt;
        chunks.push_back(*chunk);
        if (chunk->is("IEND")) break;
    }
    const auto idat = [](const PngChunk& c) { return c.is("IDAT"); };
    const auto first = std::find_if(chunks.begin(), chunks.end(), idat);
    const auto last = std::find_if(chunks.rbegin(), chunks.rend(), idat);
    std::vector<Part> parts{{{0, sizeof png_signature}, std::nullopt}};
    for (auto c = chunks.begin(); c != chunks.end(); ++c) {
        const bool between = first != chunks.end() && c > first && c < last.base() - 1 && idat(*c);
        if (between) continue;
        const bool stand_in = c->length > stand_in_above && is_ancillary(*c) && !png_chunk_read_by_header(*c);
        parts.push_back({{c->offset, c->end()}, stand_in ? std::optional(*c) : std::nullopt});
    }
    parts.push_back({{cursor.position(), file.size()}, std::nullopt});
    return parts;
}

// A JPEG from its start to the end of its first scan's header; nullopt where the
// segments do not walk there.
std::optional<std::vector<Part>> jpeg_parts(const FilePieces& file) {
    JpegSegmentCursor cursor(file);
    for (;;) {
        const auto step = cursor.next();
        const auto* segment = std::get_if<JpegSegment>(&step);
        if (segment == nullptr) return std::nullopt;
        if (segment->marker == jpeg_marker::SOS) {
            return std::vector<Part>{{{0, segment->offset + segment->size}, std::nullopt}};
        }
    }
}

// The parts of a large JPEG or PNG that are judged; nullopt: the whole file.
std::optional<std::vector<Part>> header_parts(const FilePieces& file) {
    std::uint8_t start[sizeof png_signature];
    if (file.size() < join_whole_below || !file.read(0, start)) return std::nullopt;
    if (starts_as_png(start)) return png_parts(file);
    if (starts_as_jpeg(start)) return jpeg_parts(file);
    return std::nullopt;
}

std::uint64_t judged_size(const Part& part) {
    return part.empty_of_type ? 12 : part.range.second - part.range.first;
}

// False where a part of a file on disk could not be read.
bool append(const FilePieces& file, const Part& part, std::vector<std::uint8_t>& out) {
    if (part.empty_of_type) {
        append_png_chunk(out, part.empty_of_type->type_name(), {});
        return true;
    }
    return file.each(part.range.first, part.range.second,
                     [&](std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); });
}

}  // namespace

bool png_chunk_read_by_header(const PngChunk& chunk) {
    constexpr std::string_view read[] = {"pHYs", "eXIf", "tEXt", "zTXt", "iTXt", "acTL", "fcTL", "fdAT"};
    return std::find(std::begin(read), std::end(read), chunk.type_name()) != std::end(read);
}

namespace {

// The analysis of a file whose headers read as `header`, where it is accepted.
std::optional<Analysis> accepted(const HeaderResult& header, std::uint32_t width, std::uint32_t height) {
    const auto* info = std::get_if<ImageInfo>(&header);
    if (info == nullptr || info->width != width || info->height != height || info->fields.empty()) {
        return std::nullopt;
    }
    const Dpi exactly_300{300, true};
    if (!std::all_of(info->fields.begin(), info->fields.end(),
                     [&](const ResolutionField& f) { return f.x == exactly_300 && f.y == exactly_300; })) {
        return std::nullopt;
    }
    auto analysis = analyse_info(*info);
    if (auto* found = std::get_if<Analysis>(&analysis)) return std::move(*found);
    return std::nullopt;
}

}  // namespace

std::optional<Analysis> accepted_as_300dpi(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                           std::uint32_t height) {
    return accepted(read_image_header(bytes), width, height);
}

std::optional<Analysis> accepted_as_300dpi(std::span<const std::span<const std::uint8_t>> pieces,
                                           std::uint32_t width, std::uint32_t height) {
    return accepted_as_300dpi(FilePieces(pieces), width, height);
}

std::optional<Analysis> accepted_as_300dpi(const FilePieces& file, std::uint32_t width, std::uint32_t height) {
    // A TIFF's directories and values are read where they lie, among its image data, and
    // a BMP's headers before its pixel data.
    std::uint8_t start[4];
    if (file.read(0, start) && starts_as_tiff(start)) return accepted(read_tiff(file), width, height);
    if (file.read(0, start) && matches(start, 0, "BM")) return accepted(read_bmp(file), width, height);
    auto parts = header_parts(file);
    if (!parts) parts = std::vector<Part>{{{0, file.size()}, std::nullopt}};
    std::uint64_t size = 0;
    for (const Part& part : *parts) size += judged_size(part);
    // Made at once: grown as it is filled it would hold twice its size for a moment.
    std::vector<std::uint8_t> judged;
    judged.reserve(static_cast<std::size_t>(size));
    for (const Part& part : *parts) {
        if (!append(file, part, judged)) return std::nullopt;
    }
    return accepted_as_300dpi(judged, width, height);
}

bool declares_300dpi(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height) {
    return accepted_as_300dpi(bytes, width, height).has_value();
}

bool declares_300dpi(std::span<const std::span<const std::uint8_t>> pieces, std::uint32_t width,
                     std::uint32_t height) {
    return accepted_as_300dpi(pieces, width, height).has_value();
}

}  // namespace korvane
