#pragma once
// The same file again, declaring 300 x 300 DPI, with its pixels untouched: every byte
// is copied except the fields that declare a resolution.

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "core/formats/file_pieces.hpp"
#include "core/formats/image_info.hpp"
#include "core/formats/structure_error.hpp"
#include "core/retag/retagged_file.hpp"

namespace korvane {

using RetagResult = std::variant<std::vector<std::uint8_t>, StructureError>;
// The same file as pieces: what the retag made between unchanged spans of `bytes`.
using RetagPieces = std::variant<RetaggedFile, StructureError>;

// Dispatches on the file's signature to the retag of its format (jpeg_retag.hpp,
// png_retag.hpp, tiff_retag.hpp, webp_retag.hpp, bmp_retag.hpp); any other format fails with
// UnsupportedFormat.
RetagPieces retag_to_300dpi_in_pieces(std::span<const std::uint8_t> bytes);

// The same, the pieces joined into one buffer.
RetagResult retag_to_300dpi(std::span<const std::uint8_t> bytes);

// The same for a file read where its headers lie (FilePieces of a file on disk), in a
// format whose retag reads nothing of the image data: TIFF (tiff_retag.hpp) and BMP
// (bmp_retag.hpp); any other format fails with UnsupportedFormat. The result's parts()
// give its kept spans by their offsets in the file.
RetagPieces retag_file_to_300dpi_in_pieces(const FilePieces& file);

// Whether retag_file_to_300dpi_in_pieces() takes a file of `format`.
bool retagged_where_it_lies(Format format);

// The joined file of a retag in pieces, or its error.
RetagResult joined(const RetagPieces& pieces);

}  // namespace korvane
