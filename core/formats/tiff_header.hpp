#pragma once
// TIFF (classic and BigTIFF, either byte order): IFD0's ImageWidth and ImageLength, and the
// resolution of every page in IFD0's chain.

#include <cstdint>
#include <span>

#include "core/formats/file_pieces.hpp"
#include "core/formats/image_header.hpp"

namespace korvane {

// The header of a file that starts "II*\0", "MM\0*", "II+\0" or "MM\0+", read by
// read_image_header() once those bytes have named the format. Gets the whole file and reads
// only its headers. The pixel size is the first page's; each page that declares a resolution
// adds its field (FieldKind::Tiff), in chain order.
HeaderResult read_tiff(std::span<const std::uint8_t> file);
// The same for a file held in pieces, read where its directories and values lie: its
// image data are never touched, so a large file is judged without being joined. Counted
// as a header read (header_reads.hpp).
HeaderResult read_tiff(const FilePieces& file);

// Whether `start` (at least the file's first 4 bytes) begins a TIFF or a BigTIFF.
bool starts_as_tiff(std::span<const std::uint8_t> start);

}  // namespace korvane
