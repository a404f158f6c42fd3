#pragma once
// The metadata blocks an encoder writes into a new file beside the pixels, as whoever
// carries the source's profiles hands them over.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvane {

// A JPEG marker segment written after the JFIF APP0: FF `marker`, its length, `payload`.
// The payload holds everything after the length field (an APP1's "Exif\0\0" included)
// and is at most 65533 bytes.
struct JpegProfileSegment {
    std::uint8_t marker = 0;
    std::vector<std::uint8_t> payload;
};

// A PNG chunk written after IHDR and pHYs, before the first IDAT; its length and CRC
// are the encoder's to write.
struct PngProfileChunk {
    std::array<char, 4> type{};
    std::vector<std::uint8_t> data;
};

// A field of a TIFF directory written beside the image's own: its tag, type and count,
// and its value's bytes in the file's byte order (the encoder puts them in the entry
// where they fit, else after the directory).
struct TiffProfileField {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> value;
};

// A directory of such fields, and the directories its pointer fields lead to (the Exif
// IFD, the GPS IFD, the interoperability IFD), each written by the encoder with the
// pointer field `pointer_tag` (a LONG) in its parent leading to it.
struct TiffProfileDirectory {
    std::uint16_t pointer_tag = 0;  // 0 for IFD0
    std::vector<TiffProfileField> fields;
    std::vector<TiffProfileDirectory> directories;
};

// What a TIFF carries besides its pixels: fields for IFD0 (Orientation, Make, the ICC
// profile, XMP, IPTC ...) and the sub-directories, all in `little_endian` order or not,
// which is the order the whole file is then written in (so that values copied from a
// source's Exif, a MakerNote among them, keep the order they were written in).
// `thumbnail`: a reduced copy of the picture (an Exif thumbnail) as the next directory of
// the main chain, every field of it given (its pointer_tag unused, no sub-directories),
// and its bytes `thumbnail_data` written after it; the encoder writes their offset into
// its StripOffsets (273) and JPEGInterchangeFormat (513) fields, LONGs of one value.
struct TiffProfileTags {
    bool little_endian = true;
    TiffProfileDirectory ifd0;
    std::optional<TiffProfileDirectory> thumbnail;
    std::vector<std::uint8_t> thumbnail_data;
};

}  // namespace korvane
