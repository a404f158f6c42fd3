// tiff_profile_tags(): the profiles in a TIFF's own directories.

#include <algorithm>
#include <array>
#include <iterator>
#include <string>

#include "core/conversion/profiles.hpp"
#include "core/formats/byte_order.hpp"
#include "core/formats/tiff_ifd.hpp"
#include "core/retag/xmp_retag.hpp"

namespace korvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

namespace tag {
constexpr std::uint16_t Xmp = 700, Iptc = 33723, Icc = 34675, Exif = 34665, Gps = 34853, Interoperability = 40965;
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

}  // namespace

std::variant<TiffProfileTags, ConversionError> tiff_profile_tags(const Profiles& profiles) {
    TiffProfileTags tags;
    TiffProfileDirectory& ifd0 = tags.ifd0;
    ByteOrder order = ByteOrder::Little;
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
    if (profiles.iptc) {
        // As Photoshop writes it: LONGs, the records padded with zeros to a whole one.
        Bytes iptc = *profiles.iptc;
        iptc.resize((iptc.size() + 3) / 4 * 4, 0);
        ifd0.fields.push_back({tag::Iptc, tiff_type::Long, static_cast<std::uint32_t>(iptc.size() / 4), std::move(iptc)});
    }
    return tags;
}

}  // namespace korvane
