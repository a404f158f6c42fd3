#pragma once
// PNG's chunks: one cursor that steps from chunk frame to chunk frame, the walk of a whole
// file built on it, the CRC check, and the one writer of a chunk. Every length is checked
// against the bytes that remain, so that nothing downstream (our own rewriting, or a
// decoder that allocates whatever a length claims) ever trusts a length the file cannot
// back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/formats/file_pieces.hpp"
#include "core/formats/structure_error.hpp"

namespace korvane {

inline constexpr std::uint32_t max_png_length = 0x7FFFFFFF;  // a "PNG four-byte integer"

struct PngChunk {
    std::size_t offset = 0;    // of the chunk's length field
    std::uint32_t length = 0;  // of its data, as stored (not checked against max_png_length)
    char type[4] = {};
    bool whole = false;        // its data and CRC lie within the file

    std::string_view type_name() const { return {type, 4}; }
    bool is(std::string_view name) const { return type_name() == name; }
    // A decoder stops at a critical chunk (upper-case first letter) whose CRC fails; an
    // ancillary one it skips.
    bool critical() const { return type[0] >= 'A' && type[0] <= 'Z'; }
    std::size_t data_offset() const { return offset + 8; }
    std::uint64_t end() const { return std::uint64_t{offset} + 12 + length; }  // one past the CRC
    // The chunk's data; only for a whole chunk.
    std::span<const std::uint8_t> data(std::span<const std::uint8_t> file) const {
        return file.subspan(data_offset(), length);
    }
    // The whole chunk, frame and CRC included; only for a whole chunk.
    std::span<const std::uint8_t> bytes(std::span<const std::uint8_t> file) const {
        return file.subspan(offset, std::size_t{length} + 12);
    }
};

inline constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// IEND holds no data, so every file that ends well ends with these bytes.
inline constexpr std::uint8_t png_iend_chunk[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

bool starts_as_png(std::span<const std::uint8_t> bytes);

// Steps through a PNG file's chunks from the one after the signature, reading only each
// chunk's length and type, never its data: a reader can go on past IDAT to what follows
// at the cost of eight bytes a chunk. Each step moves on by at least 12 bytes. A file in
// pieces is walked as the file they make.
class PngChunkCursor {
public:
    explicit PngChunkCursor(std::span<const std::uint8_t> file) : file_(file) {}
    explicit PngChunkCursor(FilePieces file) : file_(std::move(file)) {}
    // From the chunk whose frame starts at `from` (the offset of its length field).
    PngChunkCursor(std::span<const std::uint8_t> file, std::uint64_t from) : file_(file), at_(from) {}

    // The next chunk's frame; nullopt when the file ends before it has a length and a type
    // (exactly at the end, too), or when the chunk before it was not whole.
    std::optional<PngChunk> next();

    // Where the next chunk's frame would start.
    std::uint64_t position() const { return at_; }

private:
    FilePieces file_;
    std::uint64_t at_ = sizeof png_signature;
};

// The last bytes of a file: `bytes` are the file's from `offset` on, up to its end (the
// whole file: offset 0).
struct FileEnd {
    std::span<const std::uint8_t> bytes;
    std::uint64_t offset = 0;

    std::uint64_t file_size() const { return offset + bytes.size(); }
};

// Why png_chunks_after_image_data() found no chunks.
enum class TailSearch {
    NotFound,           // the file does not end with IEND, or no IDAT within the bytes looked at
    NeedsEarlierBytes,  // the search went back to the start of the bytes it was given
};

// The chunks after the image data of a file that ends with IEND, found backwards from
// IEND without touching the image data (a 100-megapixel PNG holds tens of thousands of
// IDAT chunks; their frames lie all over the file). The chunk before a known one is the
// one whose length field, at some distance before it, holds that distance minus 12 and
// whose type is four letters. Going back stops at the first IDAT met, which must lie
// after `image_data_from` (the offset of the file's first IDAT). Returns the chunks from
// the one after that IDAT up to IEND, in file order, IEND last, their offsets within
// `end.bytes`. NotFound when the file does not end with IEND, or no IDAT is met within
// `max_scan` bytes looked at (the caller then steps forward with the cursor, which is
// exact); NeedsEarlierBytes when the search reaches the start of `end.bytes` first (never
// when they reach back to `image_data_from`): given more of the end, it goes the same way
// as far as it went.
std::variant<std::vector<PngChunk>, TailSearch> png_chunks_after_image_data(FileEnd end,
                                                                            std::uint64_t image_data_from,
                                                                            std::size_t max_scan);

// Whether a whole chunk's stored CRC is the CRC of its type and data.
bool png_crc_matches(std::span<const std::uint8_t> file, const PngChunk& chunk);

// The chunks from IHDR up to and including IEND, in file order; bytes after IEND are
// not walked. Fails with UnsupportedFormat (no PNG signature), EndsEarly (a chunk runs
// past the end, or no IEND) or Damaged (IHDR not first or not 13 bytes, no IDAT, a
// length over 2^31 - 1, a critical chunk whose CRC fails). Ancillary chunks' CRCs are
// not checked: decoders skip such a chunk, and the retag replaces the ones it reads.
// A caller that only looks for a chunk in a file already walked may skip the CRCs, which
// are most of the walk's time (a CRC over all the image data).
enum class PngCrcs { CheckCritical, Skip };
std::variant<std::vector<PngChunk>, StructureError> walk_png_chunks(std::span<const std::uint8_t> bytes,
                                                                PngCrcs crcs = PngCrcs::CheckCritical);

// Appends a chunk of `type` holding `data` to `out`: length, type, data and its CRC.
// The caller keeps `data` within max_png_length.
void append_png_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data);

}  // namespace korvane
