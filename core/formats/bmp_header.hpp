#pragma once
// BMP: the file header (14 bytes) and the info header after it. The 12-byte core header
// has 16-bit sizes and no resolution; an info header of 40 bytes or more holds the signed
// pels per metre at file offsets 38 and 42.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/formats/file_pieces.hpp"
#include "core/formats/image_header.hpp"

namespace korvane {

// The header of a file that starts "BM", read by read_image_header() once those bytes have
// named the format. Gets the whole file and reads only its headers.
HeaderResult read_bmp(std::span<const std::uint8_t> file);

// Bytes at the start of a BMP that hold all its headers say: the file header and a
// 40-byte info header, whose fields read_bmp() and the retag read.
inline constexpr std::size_t bmp_head_size = 54;

// The same from the file's first bytes, `head` (bmp_head_size of them, or all of a
// shorter file), and its size: a file on disk judged without its pixel data.
HeaderResult read_bmp(std::span<const std::uint8_t> head, std::uint64_t file_size);

// The same for a file held in pieces, of which its first bmp_head_size bytes are read (a
// file that cannot be read there is Damaged). Counted as a header read (header_reads.hpp).
HeaderResult read_bmp(const FilePieces& file);

}  // namespace korvane
