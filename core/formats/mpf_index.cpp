/*
 * Reads an MPF index through the TIFF reader: the first IFD gives the picture count and a packed
 * list of 16-byte entries, which become MpEntry records. Data that do not open as TIFF, or an IFD
 * that cannot be read, give nullopt, whereas an unusable list still returns the byte order and any
 * count, so a caller must be ready for empty entries.
 */
#include "core/formats/mpf_index.hpp"

#include <variant>

#include "core/formats/tiff_ifd.hpp"

namespace korvane {
namespace {

namespace mpf_tag {
inline constexpr std::uint16_t NumberOfImages = 0xB001;
inline constexpr std::uint16_t MpEntry = 0xB002;
}  // namespace mpf_tag
inline constexpr std::uint32_t mp_entry_size = 16;

}  // namespace

bool MpEntry::is_own_picture() const {
    // Bits 16 to 23 alone decide: 0x20030000 gives 0x03, the flag above them being masked off.
    const std::uint32_t picture_class = (attribute >> 16) & 0xFF;
    return picture_class == 0x02 || picture_class == 0x03;
}

std::optional<MpIndex> read_mpf_index(std::span<const std::uint8_t> index) {
    const auto tiff = TiffData::open(index);
    if (!tiff) return std::nullopt;
    const auto read = tiff->ifd(tiff->first_ifd());
    const Ifd* ifd = std::get_if<Ifd>(&read);
    if (ifd == nullptr) return std::nullopt;
    MpIndex out;
    out.order = tiff->order();
    if (const IfdEntry* count = ifd->find(mpf_tag::NumberOfImages)) out.number_of_images = tiff->unsigned_value(*count);
    const IfdEntry* list = ifd->find(mpf_tag::MpEntry);
    if (list == nullptr || list->type != tiff_type::Undefined || !list->value_fits || list->count % mp_entry_size != 0) {
        return out;
    }
    for (std::uint32_t i = 0; i < list->count / mp_entry_size; ++i) {
        const std::size_t at = list->value_position + std::size_t{i} * mp_entry_size;
        MpEntry e;
        // These unchecked dereferences rely on value_fits and the multiple of 16 tested above.
        e.attribute = *get_u32(index, at, out.order);
        e.size_position = at + 4;
        e.offset_position = at + 8;
        e.size = *get_u32(index, e.size_position, out.order);
        e.offset = *get_u32(index, e.offset_position, out.order);
        out.entries.push_back(e);
    }
    return out;
}

}  // namespace korvane
