#pragma once
// The profiles a picture carries besides its pixels (Exif, the ICC colour profile, XMP,
// IPTC), read from a source of any format and written into a JPEG, PNG or TIFF made from it
// byte for byte, with the resolution they declare set to 300 DPI. What a target cannot
// hold is refused with its reason, never dropped.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/codecs/profile_blocks.hpp"
#include "core/codecs/conversion_failure.hpp"
#include "core/formats/file_pieces.hpp"

namespace korvane {

struct Profiles {
    // TIFF data from its "II"/"MM" on, as JPEG APP1 "Exif\0\0", PNG eXIf and WebP EXIF hold
    // it. For a TIFF source: new TIFF data holding its Orientation, where that is not 1.
    std::optional<std::vector<std::uint8_t>> exif;
    // The ICC profile, whole and as stored (JPEG's APP2 chunks joined in their order,
    // PNG's iCCP inflated), whether or not a colour library would accept it.
    std::optional<std::vector<std::uint8_t>> icc;
    // The XMP packet (UTF-8 text), as stored.
    std::optional<std::vector<std::uint8_t>> xmp;
    // A JPEG's XMP continued in APP1 "http://ns.adobe.com/xmp/extension/\0" segments (the
    // packet above names them in xmpNote:HasExtendedXMP): each one's payload after that
    // name (GUID, full length, offset, part of the packet), in file order.
    std::vector<std::vector<std::uint8_t>> xmp_extension;
    // IPTC-IIM records (0x1C 0x02 ...), as stored, without a Photoshop resource around them.
    std::optional<std::vector<std::uint8_t>> iptc;
    // Photoshop's image resources whole (their blocks one after another, the IPTC's among
    // them where it came from there): a JPEG's APP13 "Photoshop 3.0\0" lists joined, a PNG's
    // "Raw profile type 8bim", a TIFF's tag 34377. Copyright flag, URL, print settings and
    // the resolution block travel with them.
    std::optional<std::vector<std::uint8_t>> photoshop{};
    // Comments, in file order: each JPEG COM segment's bytes as stored, each PNG text chunk
    // with the keyword "Comment" (tEXt and zTXt Latin-1, iTXt UTF-8).
    std::vector<std::vector<std::uint8_t>> comments{};

    friend bool operator==(const Profiles&, const Profiles&) = default;
};

// The largest profile read: the most one stored compressed may inflate to, and far more
// than any real one (an ICC profile for print runs to a few MiB).
inline constexpr std::size_t max_inflated_profile = std::size_t{64} << 20;

// The profiles of an image file (JPEG, PNG, TIFF, WebP, BMP or GIF; any other gives none):
// - JPEG: APP1 "Exif\0\0", APP1 XMP ("http://ns.adobe.com/xap/1.0/\0"), APP2
//   "ICC_PROFILE\0" chunks by sequence number, the APP13 "Photoshop 3.0\0" segments'
//   resources (joined, as Photoshop splits long lists) and the IPTC of their 0x0404, COM;
// - PNG: iCCP, eXIf, iTXt "XML:com.adobe.xmp", and the "Raw profile type ..." text chunks
//   ImageMagick and ExifTool write (iptc, 8bim, exif, APP1, xmp, icc, icm) where the
//   standard chunk is absent (8bim: the resources, and the IPTC among them where no iptc
//   stands), the text chunks "Comment"; an ancillary chunk whose CRC fails is skipped, as decoders do;
// - TIFF (IFD0): 34675 ICC, 700 XMP, 34377 Photoshop, 33723 IPTC (else 0x0404 of 34377),
//   the orientation as Exif;
// - WebP: ICCP, EXIF, "XMP " chunks;
// - BMP: the profile a BITMAPV5HEADER embeds;
// - GIF: the application extensions "ICCRGBG1012" and "XMP DataXMP".
// Fails (nothing is converted) with IccProfileDamaged, XmpDamaged, IptcDamaged, ExifDamaged
// where a profile is present but cannot be read whole: ICC chunks missing, repeated or
// numbered inconsistently, a compressed profile that does not inflate, a value that runs
// past the end of the file, an empty profile or one over max_inflated_profile; and as the
// source's walk fails (SourceDamaged, SourceEndsEarly) for a JPEG or PNG it cannot walk.
std::variant<Profiles, ConversionError> read_profiles(std::span<const std::uint8_t> source);

// The same of a TIFF in `file`, read where its directories and IFD0's values lie (a file
// read in pieces as asked, say): its strips are never looked at, and a value over
// max_inflated_profile is refused unread.
std::variant<Profiles, ConversionError> read_tiff_profiles(const FilePieces& file);

// JpegProfileSegment (a marker and its payload) and PngProfileChunk (a type and its
// data) are the encoders' own, in core/codecs/profile_blocks.hpp.

// The segments that carry `profiles` in a JPEG, to be written in this order right after
// the JFIF APP0 (or right after SOI): APP1 Exif (saying 300 x 300 per inch, see
// retag_exif_tiff), APP1 XMP (its tiff: resolution saying 300, see retag_xmp), APP1
// the XMP extension segments (saying 300 too, see retag_extended_xmp), APP2
// "ICC_PROFILE\0" chunks of at most 65519
// bytes each with their sequence number and count, APP13 "Photoshop 3.0\0" with the
// Photoshop resources whole (their resolution block saying 300) and the IPTC as resource
// 0x0404 where they hold none, then a COM segment for each comment (one longer than a
// segment in several).
// Fails with MetadataTooLarge (Exif over one segment), XmpTooLargeForJpeg, IccTooLargeForJpeg
// (more than 255 chunks), IptcTooLargeForJpeg, ExtendedXmpNotWhole, or ExifDamaged (Exif
// whose IFD0 cannot be read, so it cannot be made to say 300).
std::variant<std::vector<JpegProfileSegment>, ConversionError> jpeg_profile_segments(const Profiles& profiles);

// The chunks that carry `profiles` in a PNG, to be written in this order before PLTE and
// the first IDAT (right after IHDR): iCCP (profile name "ICC profile", the profile
// deflated), eXIf (saying 300), iTXt "XML:com.adobe.xmp" uncompressed (saying 300), zTXt
// "Raw profile type iptc" in ImageMagick's hexadecimal form, zTXt "Raw profile type 8bim"
// (the Photoshop resources whole, their resolution block saying 300), and a text chunk
// "Comment" for each comment (tEXt; iTXt for UTF-8 beyond ASCII; NULs at its end
// dropped). An iCCP excludes sRGB: the
// encoder writes no sRGB, gAMA or cHRM beside it.
// Fails with ExifDamaged as jpeg_profile_segments does, and with ExtendedXmpIntoPng where
// the XMP has extension segments (PNG has one packet, and joining the two is not lossless).
std::variant<std::vector<PngProfileChunk>, ConversionError> png_profile_chunks(const Profiles& profiles);

// The fields that carry `profiles` in a TIFF (see encode_tiff), in the byte order of the
// Exif (little-endian without one): IFD0 gets the Exif's own IFD0 fields but those that
// describe a stored picture or the resolution (Orientation, Make, Model, DateTime,
// Artist, Copyright ... kept as they are), its Exif and GPS IFDs (with the
// interoperability IFD) field by field, the ICC profile (34675), the XMP packet (700,
// saying 300 per inch) and the IPTC (33723, LONGs as Photoshop writes them); the encoder
// writes the resolution itself. The Exif's thumbnail (IFD1's JPEG stream) becomes the
// next directory of the main chain, a reduced copy (NewSubfileType 1) in old-style JPEG
// (Compression 6) at 300 per inch, its stream byte for byte, as ExifTool reads it from a
// TIFF (IFD1:ThumbnailImage).
// Photoshop's resources go whole into 34377 (BYTEs, their resolution block saying 300),
// the comments joined by line feeds into ImageDescription (270), where ImageMagick reads
// and writes a TIFF's comment, unless they are the Exif's own description already.
// Fails with ExifDamaged where the Exif's IFD0, IFD1 or a sub-directory cannot be read,
// with CommentIntoTiff where the Exif describes the picture with another text than the
// comments, with CommentWithNulIntoTiff where a comment holds a NUL before its end,
// with ThumbnailNotCarried where IFD1's thumbnail is cut, is no 8-bit JPEG stream from
// SOI to EOI, or is stored in strips, and with ExtendedXmpIntoTiff where the XMP has
// extension segments.
std::variant<TiffProfileTags, ConversionError> tiff_profile_tags(const Profiles& profiles);

// The colour space an ICC profile's header names (bytes 16 to 19); nullopt when it is
// shorter than a header.
enum class IccColourSpace { Grey, Rgb, Cmyk, Other };
std::optional<IccColourSpace> icc_colour_space(std::span<const std::uint8_t> icc);

}  // namespace korvane
