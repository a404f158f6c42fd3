#pragma once
// Walks a PNG file's chunks, checking every length against the bytes that remain, so
// that nothing downstream (our own rewriting, or a decoder that allocates whatever a
// length claims) ever trusts a length the file cannot back.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "check/core/retag/retag_error.hpp"

namespace korvane {

struct PngChunk {
    std::size_t offset = 0;    // of the chunk's length field
    std::uint32_t length = 0;  // of its data, at most 2^31 - 1
    char type[4] = {};

    std::string_view type_name() const { return {type, 4}; }
    std::size_t data_offset() const { return offset + 8; }
    std::size_t end() const { return offset + 12 + length; }  // one past the CRC
};

inline constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool starts_as_png(std::span<const std::uint8_t> bytes);

// The chunks from IHDR up to and including IEND, in file order; bytes after IEND are
// not walked. Fails with UnsupportedFormat (no PNG signature), EndsEarly (a chunk runs
// past the end, or no IEND) or Damaged (IHDR not first or not 13 bytes, no IDAT, a
// length over 2^31 - 1, a critical chunk whose CRC fails). Ancillary chunks' CRCs are
// not checked: decoders skip such a chunk, and the retag replaces the ones it reads.
// A caller that only looks for a chunk in a file already walked may skip the CRCs, which
// are most of the walk's time (a CRC over all the image data).
enum class PngCrcs { CheckCritical, Skip };
std::variant<std::vector<PngChunk>, RetagError> walk_png_chunks(std::span<const std::uint8_t> bytes,
                                                                PngCrcs crcs = PngCrcs::CheckCritical);

}  // namespace korvane
