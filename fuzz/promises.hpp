#pragma once
// What the header reader and the lossless retags promise for any bytes at all, checked
// on one input. The fuzz targets trap on a broken promise; the replay test reports it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/retag/retag.hpp"

namespace korvane::fuzz {

// A broken promise, in words, or nullopt when every promise held.
using Broken = std::optional<std::string>;

// read_image_header returns facts or a reason; the facts are sane (every resolution a
// finite, non-negative number, a whole one an integer), and the analysis and the
// texts of its block can be made from them; the analysis read in pieces
// (analyse_source()) is the analysis of all the bytes.
Broken check_header_reader(std::span<const std::uint8_t> bytes);

using RetagFunction = RetagResult (*)(std::span<const std::uint8_t>);

// For an input the header reader reads, `retag` returns a reason, or bytes that read as
// 300 x 300 DPI (declares_300dpi) at the same pixel size, with the image data copied unchanged (a JPEG's bytes
// from its first SOS on; a PNG's chunks other than pHYs, eXIf and XMP, and what follows IEND).
// The output is checked the same way once more.
Broken check_retag(std::span<const std::uint8_t> bytes, RetagFunction retag);

// For a TIFF or a BMP, the retag of the file read where its headers lie
// (retag_file_to_300dpi_in_pieces) makes the very file, or gives the very reason, that
// the retag of the bytes in memory does, and its parts lie within the input.
Broken check_file_retag(std::span<const std::uint8_t> bytes);

// read_profiles returns profiles or a reason; each profile is within max_inflated_profile,
// and where the segments and chunks that carry them can be made, every payload fits its
// segment and a file made of them reads back the same ICC profile and IPTC, and an XMP.
Broken check_profiles(std::span<const std::uint8_t> bytes);

// For an input the engine decodes (and whose picture is small), the picture encoded as a
// TIFF (encode_tiff, with the profiles the conversion carries) reads as 300 x 300 DPI at
// the same size, and libtiff and tiff_rows() both read back exactly the rows the encoder
// was handed, in the layout it was handed them; the ICC profile is the source's, an XMP
// stays an XMP, and an Exif thumbnail is the second directory's stream byte for byte
// without making the TIFF a file of several pictures. A reason a TIFF target never gives (transparency or CMYK refused) is
// a broken promise too. Without the codecs, nothing is promised.
Broken check_tiff_encoding(std::span<const std::uint8_t> bytes);

// For the fuzz targets: prints `broken` and aborts when a promise was broken.
void trap_if_broken(const Broken& broken);

}  // namespace korvane::fuzz
