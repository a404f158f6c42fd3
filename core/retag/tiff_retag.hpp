#pragma once
// The lossless 300 DPI retag of a TIFF file.

#include <cstdint>
#include <span>

#include "core/formats/file_pieces.hpp"
#include "core/retag/retag.hpp"

namespace korvane {

// TIFF (classic or BigTIFF, either byte order): every directory of the main chain (every
// page, and any reduced copy in it) declares XResolution and YResolution 300/1 and
// ResolutionUnit 2 (inch):
// - patched in place where a directory holds all three in a form that takes the value
//   (a RATIONAL, SHORT or LONG resolution, a SHORT or LONG unit) and writing it there
//   touches no other value, directory or image data;
// - otherwise the directory is written again after the data, its other entries as they
//   were (their values stay where they are) and the three new ones where ascending tags
//   put them, and the one link that leads to it (the header's, or the directory before)
//   points there. Nothing that existed moves, so every offset stored anywhere stays right.
// A Photoshop resource list (tag 34377) that holds a ResolutionInfo block says 300 pixels
// per inch, and an XMP packet (tag 700) with tiff: resolution properties says 300/1 per
// inch: in place where the new bytes have the old size, else written after the data with
// their entry's count and offset following. Image data, ICC profile and every other byte
// are copied unchanged. Refuses a file whose header, directories or chain are broken or
// overlap (Damaged), one whose strips or tiles run past its end (EndsEarly), and a classic
// file that would outgrow 4 GiB (MetadataTooLarge).
RetagPieces retag_tiff_to_300dpi_in_pieces(std::span<const std::uint8_t> bytes);

// The same for a TIFF read where its structures lie (a file of any size, through
// FilePieces(source)): only the header, the directories of the chain and the values the
// retag judges or rewrites are read, never the image data. The result holds no span of
// the source: its parts() give the kept spans by their offsets.
RetagPieces retag_tiff_to_300dpi_in_pieces(const FilePieces& file);

// The same, the pieces joined.
RetagResult retag_tiff_to_300dpi(std::span<const std::uint8_t> bytes);

}  // namespace korvane
