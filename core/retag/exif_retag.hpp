#pragma once
// Makes the first image directory (IFD0) of TIFF-structured Exif data declare 300 x 300
// pixels per inch, without moving any byte that an offset points to.

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "core/formats/structure_error.hpp"

namespace korvane {

// `tiff` starts with the TIFF header ("II*\0" or "MM\0*"), as in a JPEG APP1 after
// "Exif\0\0" or in a PNG eXIf chunk. XResolution and YResolution become 300/1 and
// ResolutionUnit 2 (inch):
// - patched in place where IFD0 holds all three in a form that can take the value;
// - otherwise a new IFD0 is appended at the end, holding the old entries in their order
//   (their values stay where they are) with the three new ones in place of the old ones or
//   where ascending order puts them (see put_ifd_entry), and the header points to it.
// The thumbnail directory (IFD1), where present, gets the same values patched in place.
// Fails with Damaged when the header or IFD0 runs past the data.
std::variant<std::vector<std::uint8_t>, StructureError> retag_exif_tiff(std::span<const std::uint8_t> tiff);

// Big-endian TIFF data whose IFD0 holds only XResolution, YResolution (300/1) and
// ResolutionUnit (2), for a file that must carry its resolution in Exif.
std::vector<std::uint8_t> minimal_exif_tiff();

}  // namespace korvane
