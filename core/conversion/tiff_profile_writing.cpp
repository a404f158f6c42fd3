// tiff_profile_tags(): the profiles in a TIFF's own directories, and the Exif thumbnail as
// the next directory of its chain.

#include <algorithm>
#include <array>
#include <iterator>
#include <string>

#include "core/codecs/tiff_fields.hpp"
#include "core/conversion/comment_text.hpp"
#include "core/conversion/profiles.hpp"
#include "core/formats/byte_order.hpp"
#include "core/formats/jpeg_segments.hpp"
#include "core/formats/tiff_ifd.hpp"
#include "core/retag/photoshop_retag.hpp"
#include "core/retag/xmp_retag.hpp"

namespace korvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

namespace tag {
constexpr std::uint16_t ImageDescription = 270, Xmp = 700, Iptc = 33723, Photoshop = 34377, Icc = 34675, Exif = 34665,
                        Gps = 34853, Interoperability = 40965;
}

// Fields of a source's IFD0 that describe how its own pictures were stored (the Exif
// thumbnail's, or the camera's raw data), point into its bytes, or that the encoder and
// the profiles write themselves: everything else (Make, Model, Orientation, DateTime,
// Artist, Copyright, ...) goes into the new file as it is.
constexpr std::uint16_t not_carried[] = {
    254, 255, 256, 257, 258, 259, 262, 263, 264, 265, 266, 273, 277, 278, 279, 280,
    281, 282, 283, 284, 286, 287, 288, 289, 290, 291, 292, 293, 296, 297, 301, 317,
    320, 321, 322, 323, 324, 325, 330, 332, 333, 334, 336, 337, 338, 339, 340, 341,
    347, 512, 513, 514, 515, 517, 518, 519, 520, 521, 529, 530, 531, 532, 34377,
};

bool carried_in_ifd0(std::uint16_t t) {
    if (t == tag::Xmp || t == tag::Iptc || t == tag::Icc) return false;
    return std::find(std::begin(not_carried), std::end(not_carried), t) == std::end(not_carried);
}

constexpr std::uint16_t ifd_type = 13;  // TIFF's IFD type, for pointers to sub-directories

TiffProfileField field_of(const TiffData& tiff, const IfdEntry& e) {
    const auto value = tiff.bytes().subspan(e.value_position, static_cast<std::size_t>(e.value_size));
    return {e.tag, e.type, static_cast<std::uint32_t>(e.count), Bytes(value.begin(), value.end())};  // classic Exif: 32 bits
}

// The directory that `pointer` leads to, copied field by field; nullopt where it cannot
// be read (a bad offset, a loop back up the tree). `sub_pointers`: the pointer fields in
// it that lead further (only the interoperability IFD, from the Exif IFD).
std::optional<TiffProfileDirectory> copied(const TiffData& tiff, const IfdEntry& pointer, std::span<const std::uint16_t> sub_pointers,
                                           int depth) {
    const auto offset = tiff.unsigned_value(pointer);
    if (!offset || depth > 2) return std::nullopt;
    const auto read = tiff.ifd(*offset);
    const Ifd* ifd = std::get_if<Ifd>(&read);
    if (ifd == nullptr) return std::nullopt;
    TiffProfileDirectory dir{pointer.tag, {}, {}};
    for (const IfdEntry& e : ifd->entries) {
        if (std::find(sub_pointers.begin(), sub_pointers.end(), e.tag) != sub_pointers.end()) {
            auto sub = copied(tiff, e, {}, depth + 1);
            if (!sub) return std::nullopt;
            dir.directories.push_back(std::move(*sub));
            continue;
        }
        // A pointer the engine does not know leads to bytes that stay behind.
        if (e.type == ifd_type || !e.value_fits || e.value_size == 0) continue;
        dir.fields.push_back(field_of(tiff, e));
    }
    return dir;
}

Bytes bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

namespace thumbnail_tag {
constexpr std::uint16_t BitsPerSample = 258, Compression = 259, Photometric = 262, SamplesPerPixel = 277,
                        RowsPerStrip = 278, JpegInterchangeFormat = 513, JpegInterchangeFormatLength = 514,
                        YCbCrSubSampling = 530;
}

// The frame a JPEG stream holds: its size, components and, for colour, how much finer
// the luma is sampled than the chroma (1, 2 or 4 on each axis; 0 where it is not so
// simple); nullopt where the stream does not walk from SOI to EOI or holds no frame a
// TIFF reader decodes.
struct JpegFrame {
    std::uint32_t width = 0, height = 0;
    int components = 0;
    std::uint16_t luma_per_chroma_x = 0, luma_per_chroma_y = 0;
};

// The luma's sampling factor over the first chroma component's on one axis, where it is
// one that TIFF's YCbCrSubSampling can say.
std::uint16_t sampling_ratio(unsigned luma, unsigned chroma) {
    if (chroma == 0 || luma % chroma != 0) return 0;
    const unsigned ratio = luma / chroma;
    return ratio == 1 || ratio == 2 || ratio == 4 ? static_cast<std::uint16_t>(ratio) : 0;
}
std::optional<JpegFrame> frame_of(std::span<const std::uint8_t> jpeg) {
    const auto walked = walk_jpeg(jpeg);
    const auto* layout = std::get_if<JpegLayout>(&walked);
    if (layout == nullptr) return std::nullopt;
    for (const JpegSegment& s : layout->header) {
        if (!jpeg_marker::is_frame_header(s.marker)) continue;
        const auto sof = s.payload_of(jpeg);
        const auto height = get_u16(sof, 1, ByteOrder::Big), width = get_u16(sof, 3, ByteOrder::Big);
        const auto components = get_u8(sof, 5);
        if (!height || !width || !components || *height == 0 || *width == 0) return std::nullopt;
        if (*components != 1 && *components != 3 && *components != 4) return std::nullopt;
        if (get_u8(sof, 0) != 8) return std::nullopt;  // a TIFF's old-style JPEG holds 8-bit samples
        JpegFrame frame{*width, *height, *components};
        const auto luma = get_u8(sof, 7), chroma = get_u8(sof, 10);  // each component: id, factors, table
        if (*components == 3 && luma && chroma) {
            frame.luma_per_chroma_x = sampling_ratio(*luma >> 4, *chroma >> 4);
            frame.luma_per_chroma_y = sampling_ratio(*luma & 15, *chroma & 15);
        }
        return frame;
    }
    return std::nullopt;
}

// Fields of the Exif's IFD1 that point at bytes of the Exif that would stay behind, or
// that the thumbnail's directory describes afresh.
bool carried_in_thumbnail(std::uint16_t t) {
    return carried_in_ifd0(t) && t != tag::Exif && t != tag::Gps && t != tag::Interoperability && t != 330;
}

using Thumbnail = std::pair<TiffProfileDirectory, Bytes>;

// The Exif thumbnail as a reduced copy of the picture in the TIFF's main chain: a JPEG
// stream (JPEGInterchangeFormat and its length, as Exif stores it) in the old-style JPEG
// compression that Exif's own TIFF form uses for it, with a directory that describes it
// whole (the size and components of its frame), 300 per inch like every other directory,
// and IFD1's further fields (Orientation, ...) as they are. Nothing where the Exif has no
// IFD1 or an IFD1 that holds no picture; ThumbnailNotCarried for a thumbnail that is cut,
// is no JPEG a TIFF reader decodes, or is stored in strips (an uncompressed one).
std::variant<std::monostate, Thumbnail, ConversionError> exif_thumbnail(const TiffData& exif, const Ifd& ifd0) {
    if (ifd0.next == 0) return std::monostate{};
    const auto read = exif.ifd(ifd0.next);
    const Ifd* ifd1 = std::get_if<Ifd>(&read);
    if (ifd1 == nullptr) return ConversionError::ExifDamaged;
    const IfdEntry* at = ifd1->find(thumbnail_tag::JpegInterchangeFormat);
    const IfdEntry* length = ifd1->find(thumbnail_tag::JpegInterchangeFormatLength);
    if (at == nullptr && length == nullptr) {
        const bool holds_strips = ifd1->find(tiff_tag::StripOffsets) || ifd1->find(tiff_tag::TileOffsets);
        if (holds_strips) return ConversionError::ThumbnailNotCarried;
        return std::monostate{};
    }
    const auto offset = at ? exif.unsigned_value(*at) : std::nullopt;
    const auto size = length ? exif.unsigned_value(*length) : std::nullopt;
    const auto jpeg = offset && size ? slice(exif.bytes(), *offset, *size) : std::nullopt;
    const auto frame = jpeg ? frame_of(*jpeg) : std::nullopt;
    if (!frame) return ConversionError::ThumbnailNotCarried;

    const ByteOrder o = exif.order();
    const auto n = static_cast<std::uint16_t>(frame->components);
    const std::uint16_t photometric = n == 1 ? 1 : n == 3 ? 6 : 5;  // BlackIsZero, YCbCr, Separated
    TiffProfileDirectory dir;
    dir.fields = {
        tiff_longs(tiff_tag::NewSubfileType, {1}, o),  // a reduced copy
        tiff_longs(tiff_tag::ImageWidth, {frame->width}, o),
        tiff_longs(tiff_tag::ImageLength, {frame->height}, o),
        tiff_shorts(thumbnail_tag::BitsPerSample, std::vector<std::uint16_t>(n, 8), o),
        tiff_shorts(thumbnail_tag::Compression, {6}, o),
        tiff_shorts(thumbnail_tag::Photometric, {photometric}, o),
        tiff_longs(tiff_tag::StripOffsets, {0}, o),  // the encoder's to fill
        tiff_shorts(thumbnail_tag::SamplesPerPixel, {n}, o),
        tiff_longs(thumbnail_tag::RowsPerStrip, {frame->height}, o),
        tiff_longs(tiff_tag::StripByteCounts, {*size}, o),
        tiff_three_hundred(tiff_tag::XResolution, o),
        tiff_three_hundred(tiff_tag::YResolution, o),
        tiff_shorts(tiff_tag::ResolutionUnit, {2}, o),
        tiff_longs(thumbnail_tag::JpegInterchangeFormat, {0}, o),
        tiff_longs(thumbnail_tag::JpegInterchangeFormatLength, {*size}, o),
    };
    // Readers take YCbCr as sampled 2 x 2 unless told: the stream's own sampling is said.
    if (frame->luma_per_chroma_x != 0 && frame->luma_per_chroma_y != 0) {
        dir.fields.push_back(
            tiff_shorts(thumbnail_tag::YCbCrSubSampling, {frame->luma_per_chroma_x, frame->luma_per_chroma_y}, o));
    }
    for (const IfdEntry& e : ifd1->entries) {
        if (!carried_in_thumbnail(e.tag) || e.type == ifd_type || !e.value_fits || e.value_size == 0) continue;
        dir.fields.push_back(field_of(exif, e));
    }
    return Thumbnail{std::move(dir), Bytes(jpeg->begin(), jpeg->end())};
}

// The comments as a TIFF holds a comment, in IFD0's ImageDescription (ASCII, closed by a
// NUL), which is where ImageMagick reads and writes one: each comment as it was, joined
// by line feeds. `exif_description`: the Exif's own ImageDescription, if any. Nothing
// where there are no comments, or where they are that description already;
// CommentIntoTiff where the Exif's description is another text, CommentWithNulIntoTiff
// where a comment holds a NUL (ASCII ends at the first).
std::variant<std::monostate, TiffProfileField, ConversionError> comment_field(
    const std::vector<Bytes>& comments, const std::optional<Bytes>& exif_description) {
    Bytes text;
    for (const Bytes& comment : comments) {
        const auto trimmed = without_trailing_nuls(comment);
        if (trimmed.empty()) continue;
        if (std::find(trimmed.begin(), trimmed.end(), std::uint8_t{0}) != trimmed.end()) {
            return ConversionError::CommentWithNulIntoTiff;
        }
        if (!text.empty()) text.push_back('\n');
        text.insert(text.end(), trimmed.begin(), trimmed.end());
    }
    if (text.empty()) return std::monostate{};
    if (exif_description) {
        const auto described = without_trailing_nuls(*exif_description);
        if (std::equal(described.begin(), described.end(), text.begin(), text.end())) return std::monostate{};
        return ConversionError::CommentIntoTiff;
    }
    text.push_back(0);
    return TiffProfileField{tag::ImageDescription, tiff_type::Ascii, static_cast<std::uint32_t>(text.size()), text};
}

}  // namespace

std::variant<TiffProfileTags, ConversionError> tiff_profile_tags(const Profiles& profiles) {
    TiffProfileTags tags;
    TiffProfileDirectory& ifd0 = tags.ifd0;
    ByteOrder order = ByteOrder::Little;
    std::optional<Bytes> exif_description;
    if (profiles.exif) {
        const auto tiff = TiffData::open(*profiles.exif);
        if (!tiff) return ConversionError::ExifDamaged;
        const auto read = tiff->ifd(tiff->first_ifd());
        const Ifd* exif0 = std::get_if<Ifd>(&read);
        if (exif0 == nullptr) return ConversionError::ExifDamaged;
        order = tiff->order();
        constexpr std::array<std::uint16_t, 1> interoperability{tag::Interoperability};
        for (const IfdEntry& e : exif0->entries) {
            if (e.tag == tag::Exif || e.tag == tag::Gps) {
                auto dir = copied(*tiff, e, e.tag == tag::Exif ? std::span<const std::uint16_t>(interoperability)
                                                               : std::span<const std::uint16_t>(),
                                  1);
                if (!dir) return ConversionError::ExifDamaged;
                ifd0.directories.push_back(std::move(*dir));
                continue;
            }
            if (!carried_in_ifd0(e.tag) || e.type == ifd_type || !e.value_fits || e.value_size == 0) continue;
            ifd0.fields.push_back(field_of(*tiff, e));
            if (e.tag == tag::ImageDescription) exif_description = ifd0.fields.back().value;
        }
        auto thumbnail = exif_thumbnail(*tiff, *exif0);
        if (const auto* error = std::get_if<ConversionError>(&thumbnail)) return *error;
        if (auto* found = std::get_if<Thumbnail>(&thumbnail)) {
            tags.thumbnail = std::move(found->first);
            tags.thumbnail_data = std::move(found->second);
        }
    }
    tags.little_endian = order == ByteOrder::Little;
    if (profiles.icc) {
        const Bytes& icc = *profiles.icc;
        ifd0.fields.push_back({tag::Icc, tiff_type::Undefined, static_cast<std::uint32_t>(icc.size()), icc});
    }
    if (profiles.xmp) {
        if (!profiles.xmp_extension.empty()) return ConversionError::ExtendedXmpIntoTiff;
        const auto& packet = *profiles.xmp;
        Bytes xmp = bytes_of(retag_xmp({reinterpret_cast<const char*>(packet.data()), packet.size()}, XmpUnit::Inch));
        ifd0.fields.push_back({tag::Xmp, tiff_type::Byte, static_cast<std::uint32_t>(xmp.size()), std::move(xmp)});
    }
    if (profiles.photoshop) {
        // Photoshop's own form in a TIFF: the resources whole as BYTEs, as libtiff reads them.
        Bytes resources = *profiles.photoshop;
        retag_photoshop_resources(resources);
        ifd0.fields.push_back({tag::Photoshop, tiff_type::Byte, static_cast<std::uint32_t>(resources.size()), std::move(resources)});
    }
    auto comment = comment_field(profiles.comments, exif_description);
    if (const auto* error = std::get_if<ConversionError>(&comment)) return *error;
    if (auto* field = std::get_if<TiffProfileField>(&comment)) ifd0.fields.push_back(std::move(*field));
    if (profiles.iptc) {
        // As Photoshop writes it: LONGs, the records padded with zeros to a whole one.
        Bytes iptc = *profiles.iptc;
        iptc.resize((iptc.size() + 3) / 4 * 4, 0);
        ifd0.fields.push_back({tag::Iptc, tiff_type::Long, static_cast<std::uint32_t>(iptc.size() / 4), std::move(iptc)});
    }
    return tags;
}

}  // namespace korvane
