#include "check/core/formats/picture_count.hpp"

#include <string_view>
#include <variant>
#include <vector>

#include "check/core/formats/byte_order.hpp"
#include "check/core/formats/jpeg_segments.hpp"
#include "check/core/formats/png_chunks.hpp"
#include "check/core/formats/riff_chunks.hpp"
#include "check/core/formats/tiff_ifd.hpp"

namespace korvane {
namespace {

namespace mpf_tag {
inline constexpr std::uint16_t NumberOfImages = 0xB001;
inline constexpr std::uint16_t MpEntry = 0xB002;
}  // namespace mpf_tag
inline constexpr std::uint32_t mp_entry_size = 16;

// An MP entry's type (the low 24 bits of its attribute) names a picture of its own for the
// Baseline MP Primary Image (0x030000) and the multi-frame class (0x02xxxx: panorama,
// disparity, multi-angle); the large thumbnails (0x01xxxx) and Undefined (0x000000, as a
// gain map is listed) are auxiliary images of the primary one.
bool is_own_picture(std::uint32_t attribute) {
    const std::uint32_t picture_class = (attribute >> 16) & 0xFF;
    return picture_class == 0x02 || picture_class == 0x03;
}

// The pictures an MPF index (the payload after "MPF\0") lists, or nullopt when it cannot
// be read. Where its entries cannot be read, each image it counts is taken as a picture.
std::optional<std::uint32_t> mpf_pictures(std::span<const std::uint8_t> index) {
    const auto tiff = TiffData::open(index);
    if (!tiff) return std::nullopt;
    const auto read = tiff->ifd(tiff->first_ifd());
    const Ifd* ifd = std::get_if<Ifd>(&read);
    if (ifd == nullptr) return std::nullopt;
    const IfdEntry* entries = ifd->find(mpf_tag::MpEntry);
    if (entries != nullptr && entries->type == tiff_type::Undefined && entries->value_fits &&
        entries->count % mp_entry_size == 0) {
        std::uint32_t pictures = 0;
        for (std::uint32_t i = 0; i < entries->count / mp_entry_size; ++i) {
            const auto attribute = get_u32(tiff->bytes(), entries->value_position + std::uint64_t{i} * mp_entry_size,
                                           tiff->order());
            if (attribute && is_own_picture(*attribute)) ++pictures;
        }
        return pictures;
    }
    const IfdEntry* count = ifd->find(mpf_tag::NumberOfImages);
    return count != nullptr ? tiff->unsigned_value(*count) : std::nullopt;
}

bool jpeg_holds_several(std::span<const std::uint8_t> file) {
    const auto walked = walk_jpeg(file);
    const auto* layout = std::get_if<JpegLayout>(&walked);
    // The other pictures follow the first one's EOI; where nothing does, none is lost.
    if (layout == nullptr || layout->end >= file.size()) return false;
    constexpr std::uint8_t app2 = 0xE2;
    constexpr std::string_view mpf_id{"MPF\0", 4};
    for (const JpegSegment& s : layout->header) {
        if (!s.is(file, app2, mpf_id)) continue;
        const auto pictures = mpf_pictures(s.payload_of(file).subspan(mpf_id.size()));
        if (pictures && *pictures > 1) return true;
    }
    return false;
}

bool png_is_animated(std::span<const std::uint8_t> file) {
    const auto walked = walk_png_chunks(file, PngCrcs::Skip);
    const auto* chunks = std::get_if<std::vector<PngChunk>>(&walked);
    if (chunks == nullptr) return false;
    for (const PngChunk& c : *chunks) {
        if (c.is("acTL")) return true;
        if (c.is("IDAT")) break;
    }
    return false;
}

// A directory after IFD0 is a picture of its own unless it says it is a reduced copy or
// a mask of another.
bool is_own_page(const TiffData& tiff, const Ifd& ifd) {
    constexpr std::uint16_t new_subfile_type = 254, subfile_type = 255;
    constexpr std::uint32_t reduced = 1, mask = 4, old_reduced = 2;
    if (const IfdEntry* e = ifd.find(new_subfile_type)) {
        const auto flags = tiff.unsigned_value(*e);
        if (flags && (*flags & (reduced | mask)) != 0) return false;
    }
    if (const IfdEntry* e = ifd.find(subfile_type)) {
        if (tiff.unsigned_value(*e) == old_reduced) return false;
    }
    return true;
}

bool tiff_holds_several(std::span<const std::uint8_t> file) {
    const auto tiff = TiffData::open(file);
    if (!tiff) return false;
    // Directory by directory, so that a link that leads nowhere ends the count where a
    // decoder would stop too.
    std::vector<std::uint32_t> seen;
    std::uint32_t offset = tiff->first_ifd();
    while (offset != 0 && seen.size() < TiffData::max_chain) {
        for (const std::uint32_t s : seen) {
            if (s == offset) return false;
        }
        const auto read = tiff->ifd(offset);
        const Ifd* ifd = std::get_if<Ifd>(&read);
        if (ifd == nullptr) return false;
        if (!seen.empty() && is_own_page(*tiff, *ifd)) return true;
        seen.push_back(offset);
        offset = ifd->next;
    }
    return false;
}

bool webp_holds_several(std::span<const std::uint8_t> file) {
    RiffChunkCursor chunks(file);
    int frames = 0;
    while (const auto chunk = chunks.next()) {
        if (chunk->is("ANMF") && ++frames > 1) return true;
    }
    return false;
}

}  // namespace

bool holds_several_pictures(std::span<const std::uint8_t> file, Format format) {
    switch (format) {
        case Format::Jpeg: return jpeg_holds_several(file);
        case Format::Png: return png_is_animated(file);
        case Format::Tiff: return tiff_holds_several(file);
        case Format::Webp: return webp_holds_several(file);
        case Format::Bmp:
        case Format::Gif: return false;
    }
    return false;
}

}  // namespace korvane
