/*
 * Turns a WebP file into a list of parts, each either a span of the source or freshly made bytes,
 * and hands them over behind a new RIFF header. All chunks are read and checked first; then EXIF
 * and XMP are rewritten, a leading VP8X gets its EXIF flag, and the rest is kept. The header is
 * written only once every part exists, because its size field is the sum of theirs. A failure on
 * the way comes back as a StructureError, so a half-built file does not leave here.
 */
#include "core/retag/webp_retag.hpp"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/formats/byte_order.hpp"
#include "core/formats/exif_resolution.hpp"
#include "core/formats/riff_chunks.hpp"
#include "core/retag/exif_retag.hpp"
#include "core/retag/xmp_retag.hpp"

namespace korvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_view_literals;

constexpr auto le = ByteOrder::Little;
constexpr std::uint8_t exif_flag = 0x08, alpha_flag = 0x10;
// The sv suffix counts the two zero bytes, giving a length of 6; a view made from the plain
// literal would end at the first zero.
constexpr std::string_view exif_prefix = "Exif\0\0"sv;

// One chunk of the new file: the source's bytes as they stand, or bytes made anew.
struct Part {
    // Points into the caller's bytes, which must outlive the part. When it is empty, `made` is
    // what counts.
    std::span<const std::uint8_t> kept;
    Bytes made;
    std::size_t size() const { return kept.empty() ? made.size() : kept.size(); }
};

Part new_chunk(std::string_view fourcc, std::span<const std::uint8_t> data) {
    Part p;
    p.made.assign(fourcc.begin(), fourcc.end());
    // The size field leaves out the pad byte: 5 bytes of data give a field of 5 and a chunk of 8 +
    // 5 + 1 = 14 bytes.
    put_u32(p.made, static_cast<std::uint32_t>(data.size()), le);
    p.made.insert(p.made.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) p.made.push_back(0);
    return p;
}

// A chunk kept whole, with its pad byte; one the file ends without its pad gets it, so
// that a chunk can follow.
Part kept_chunk(std::span<const std::uint8_t> riff, const RiffChunk& chunk) {
    // The fourcc is a view into the same buffer as `riff`, so the distance between the two
    // pointers is the chunk's offset.
    const auto start = static_cast<std::size_t>(chunk.fourcc.data() - riff.data());
    const std::size_t padded = 8 + chunk.data.size() + chunk.data.size() % 2;
    if (start + padded <= riff.size()) return Part{riff.subspan(start, padded), {}};
    Part p{{}, Bytes(riff.begin() + static_cast<std::ptrdiff_t>(start), riff.end())};
    p.made.resize(padded, 0);
    return p;
}

std::variant<Part, StructureError> exif_chunk(std::span<const std::uint8_t> data) {
    // The reader walks the whole chain of the Exif's directories (the retag only the first
    // two), and an extended file's EXIF is read: one it cannot walk would leave the new file
    // unreadable.
    if (std::holds_alternative<HeaderError>(exif_resolution(data))) return StructureError::Damaged;
    // The offsets in a TIFF block count from its own start, so the 6-byte prefix is set aside for
    // the retag and put back in front afterwards.
    const std::size_t at = matches(data, 0, exif_prefix) ? exif_prefix.size() : 0;
    auto tiff = retag_exif_tiff(data.subspan(at));
    if (const auto* error = std::get_if<StructureError>(&tiff)) return *error;
    Bytes out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(at));
    const auto& retagged = std::get<Bytes>(tiff);
    out.insert(out.end(), retagged.begin(), retagged.end());
    return new_chunk("EXIF", out);
}

Part xmp_chunk(std::span<const std::uint8_t> data) {
    const std::string packet = retag_xmp({reinterpret_cast<const char*>(data.data()), data.size()});
    return new_chunk("XMP ", {reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size()});
}

// The VP8X of a simple file: its flags and its canvas, which is the frame's size.
std::variant<Part, StructureError> vp8x_for(const RiffChunk& image) {
    const auto d = image.data;
    std::uint32_t width = 0, height = 0;
    std::uint8_t flags = exif_flag;
    if (image.is("VP8 ")) {
        // The check for 10 bytes is what allows both reads below to be dereferenced. The mask
        // keeps the 14 bits of the size and drops the two scaling bits above them.
        if (d.size() < 10 || !matches(d, 3, "\x9D\x01\x2A"sv)) return StructureError::Damaged;
        width = *get_u16(d, 6, le) & 0x3FFFu;
        height = *get_u16(d, 8, le) & 0x3FFFu;
    } else {
        if (d.size() < 5 || d[0] != 0x2F) return StructureError::Damaged;
        // Two 14-bit fields, each holding the size less one, then the alpha bit at 28: a 640 x 480
        // picture stores 639 and 479.
        const std::uint32_t bits = *get_u32(d, 1, le);
        width = (bits & 0x3FFFu) + 1;
        height = ((bits >> 14) & 0x3FFFu) + 1;
        if ((bits >> 28) & 1) flags |= alpha_flag;
    }
    // Only the VP8 branch can give a zero, and width - 1 below would wrap around.
    if (width == 0 || height == 0) return StructureError::Damaged;
    Bytes data{flags, 0, 0, 0};
    // The canvas is stored less one in three bytes, lowest first: a width of 640 becomes 639 =
    // 0x27F, written 7F 02 00.
    for (const std::uint32_t v : {width - 1, height - 1}) {
        data.push_back(static_cast<std::uint8_t>(v));
        data.push_back(static_cast<std::uint8_t>(v >> 8));
        data.push_back(static_cast<std::uint8_t>(v >> 16));
    }
    return new_chunk("VP8X", data);
}

}  // namespace

RetagPieces retag_webp_to_300dpi_in_pieces(std::span<const std::uint8_t> bytes) {
    if (!matches(bytes, 0, "RIFF"sv) || !matches(bytes, 8, "WEBP"sv)) return StructureError::UnsupportedFormat;
    RiffChunkCursor cursor(bytes);
    if (cursor.cut_short()) return StructureError::EndsEarly;
    // Added in 64 bits, since a size field near 4 GiB would wrap in 32. The 8 covers the RIFF tag
    // and the field itself, which the field does not count.
    const std::size_t riff_end = static_cast<std::size_t>(std::uint64_t{*get_u32(bytes, 4, le)} + 8);
    const auto riff = bytes.first(riff_end);
    std::vector<RiffChunk> chunks;
    while (!cursor.at_end()) {
        const auto chunk = cursor.next();
        if (!chunk || !chunk->whole) return StructureError::EndsEarly;
        chunks.push_back(*chunk);
    }
    if (chunks.empty()) return StructureError::Damaged;
    // A reference into `chunks`, so the vector must not grow from here on.
    const RiffChunk& first = chunks.front();
    const bool extended = first.is("VP8X");
    if (!extended && !first.is("VP8 ") && !first.is("VP8L")) return StructureError::Damaged;
    // The flags are the first data byte, which is set at made[8] further down.
    if (extended && first.data.empty()) return StructureError::Damaged;

    std::vector<Part> parts;
    bool has_exif = false;
    // Zero can stand for "no XMP seen", because a VP8X is at index 0 by the time an XMP chunk is
    // met. With VP8X, VP8L and XMP it becomes 2, and the EXIF chunk goes between the last two.
    std::size_t exif_goes = 0;  // the part before which a new EXIF chunk goes
    if (!extended) {
        auto vp8x = vp8x_for(first);
        if (const auto* error = std::get_if<StructureError>(&vp8x)) return *error;
        parts.push_back(std::get<Part>(std::move(vp8x)));
    }
    for (const RiffChunk& chunk : chunks) {
        if (chunk.is("EXIF")) {
            auto made = exif_chunk(chunk.data);
            if (const auto* error = std::get_if<StructureError>(&made)) return *error;
            parts.push_back(std::get<Part>(std::move(made)));
            has_exif = true;
            continue;
        }
        if (chunk.is("XMP ")) {
            if (exif_goes == 0) exif_goes = parts.size();
            parts.push_back(xmp_chunk(chunk.data));
            continue;
        }
        // Compared by address, so only the leading VP8X is changed; a later chunk of that name is
        // kept as it is.
        if (&chunk == &first && extended) {
            Part vp8x = new_chunk("VP8X", chunk.data);
            vp8x.made[8] |= exif_flag;
            parts.push_back(std::move(vp8x));
            continue;
        }
        parts.push_back(kept_chunk(riff, chunk));
    }
    if (!has_exif) {
        const Part exif = new_chunk("EXIF", minimal_exif_tiff());
        parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(exif_goes == 0 ? parts.size() : exif_goes), exif);
    }

    // Summed in 64 bits and checked before the cast to the 32-bit field, which would otherwise cut
    // the size silently. Bytes after the RIFF are not counted.
    std::uint64_t size = 4;  // "WEBP"
    for (const Part& p : parts) size += p.size();
    if (size > 0xFFFFFFFFU) return StructureError::MetadataTooLarge;
    RetaggedFile file(bytes);
    Bytes& made = file.made();
    made.insert(made.end(), {'R', 'I', 'F', 'F'});
    put_u32(made, static_cast<std::uint32_t>(size), le);
    made.insert(made.end(), {'W', 'E', 'B', 'P'});
    for (const Part& p : parts) {
        if (!p.kept.empty()) {
            file.keep(p.kept);
        } else {
            file.made().insert(file.made().end(), p.made.begin(), p.made.end());
        }
    }
    file.keep(bytes.subspan(riff_end));
    return file;
}

RetagResult retag_webp_to_300dpi(std::span<const std::uint8_t> bytes) {
    return joined(retag_webp_to_300dpi_in_pieces(bytes));
}

}  // namespace korvane
