#pragma once
// Whether a file holds more than one picture: a decoder reads the first and says nothing
// of the others, so a conversion to another format would lose them without a word.

#include <cstdint>
#include <span>

#include "core/formats/image_info.hpp"
#include "core/formats/tiff_ifd.hpp"

namespace korvane {

// `file` holds pictures of its own beyond the first, read from its headers as `format`
// (what read_image_header found):
// - JPEG: an APP2 "MPF" index (CIPA DC-007, as 3D and multi-shot cameras write) listing
//   more than one picture of the primary or multi-frame classes, with data after the
//   first picture's EOI. Previews and other auxiliary images it lists (a large thumbnail,
//   a gain map) are no pictures of their own, nor is the thumbnail inside Exif;
// - PNG: an acTL chunk before the image data (an animation);
// - TIFF: a second directory in IFD0's chain that is not a reduced-resolution copy or a
//   transparency mask of another (NewSubfileType bit 0 or 2, SubfileType 2);
// - WebP: more than one ANMF frame.
// GIF's frames are counted by its decoder. False for anything damaged beyond the first
// picture's headers: what cannot be read would not be decoded either.
bool holds_several_pictures(std::span<const std::uint8_t> file, Format format);

// The same of a TIFF in `file`, read where its directories lie: its strips are never
// looked at.
bool tiff_holds_several_pictures(const FilePieces& file);

// Whether a directory of a TIFF's main chain is a picture of its own, not a reduced copy
// or a transparency mask of another (NewSubfileType bit 0 or 2, SubfileType 2).
bool is_own_tiff_page(const TiffData& tiff, const Ifd& ifd);

}  // namespace korvane
