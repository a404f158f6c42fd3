/*
 * Steps through a PNG's chunks, checks them before other code relies on their offsets, and writes
 * new ones. The cursor reads one chunk head at a time and merely records whether the rest fits;
 * walk_png_chunks() turns that, the chunk order and the critical CRCs into a list or an error. A
 * list it returns starts with IHDR, ends with IEND and holds an IDAT.
 */
#include "check/core/formats/png_chunks.hpp"

#include <algorithm>

#include "check/core/formats/byte_order.hpp"
#include "check/core/formats/crc32.hpp"

namespace korvane {

bool starts_as_png(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 8 && std::equal(std::begin(png_signature), std::end(png_signature), bytes.begin());
}

std::optional<PngChunk> PngChunkCursor::next() {
    const auto length = get_u32(file_, at_, ByteOrder::Big);
    // Nullopt means fewer than 8 bytes remain, too few for a length and a type; a chunk cut off
    // later is still returned, with whole false.
    if (!length || !fits(file_.size(), at_ + 4, 4)) return std::nullopt;
    PngChunk chunk;
    chunk.offset = static_cast<std::size_t>(at_);
    chunk.length = *length;
    std::copy_n(file_.begin() + static_cast<std::ptrdiff_t>(at_ + 4), 4, chunk.type);
    chunk.whole = fits(file_.size(), at_ + 8, std::uint64_t{*length} + 4);
    // Past a chunk that is not whole the cursor is past the end, so it stops there.
    at_ = chunk.end();
    return chunk;
}

// The chunk must be whole, since the range is not checked here. The CRC covers type and data but
// not the length field, hence offset + 4.
bool png_crc_matches(std::span<const std::uint8_t> file, const PngChunk& chunk) {
    return crc32(file.subspan(chunk.offset + 4, std::size_t{chunk.length} + 4)) ==
           *get_u32(file, chunk.end() - 4, ByteOrder::Big);
}

std::variant<std::vector<PngChunk>, RetagError> walk_png_chunks(std::span<const std::uint8_t> bytes, PngCrcs crcs) {
    if (!starts_as_png(bytes)) {
        return RetagError::UnsupportedFormat;
    }
    std::vector<PngChunk> chunks;
    bool seen_idat = false;
    PngChunkCursor cursor(bytes);
    while (const auto chunk = cursor.next()) {
        if (!fits(bytes.size(), chunk->offset, 12)) {
            return RetagError::EndsEarly;  // not even room for an empty chunk's CRC
        }
        // Tested before whole, so that a length of 0xFFFFFFFF counts as Damaged, not as a file cut
        // short.
        if (chunk->length > max_png_length) {
            return RetagError::Damaged;
        }
        if (!chunk->whole) {
            return RetagError::EndsEarly;
        }
        const bool first = chunks.empty();
        if (first != chunk->is("IHDR") || (first && chunk->length != 13)) {
            return RetagError::Damaged;
        }
        // Such a file is damaged however well its lengths fit.
        if (crcs == PngCrcs::CheckCritical && chunk->critical() && !png_crc_matches(bytes, *chunk)) {
            return RetagError::Damaged;
        }
        seen_idat = seen_idat || chunk->is("IDAT");
        chunks.push_back(*chunk);
        if (chunk->is("IEND")) {
            return seen_idat ? std::variant<std::vector<PngChunk>, RetagError>(std::move(chunks))
                             : RetagError::Damaged;
        }
    }
    return RetagError::EndsEarly;
}

// `data` must not view `out`, whose growth may move its bytes.
void append_png_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()), ByteOrder::Big);
    const std::size_t crc_from = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    const std::uint32_t crc = crc32(std::span<const std::uint8_t>(out).subspan(crc_from));
    put_u32(out, crc, ByteOrder::Big);
}

}  // namespace korvane
