/*
 * Judges CMYK from structure alone, decoding no pixels: a JPEG by its frame's component count,
 * other data by a tag in a TIFF's first directory.
 */
#include "check/core/formats/colour_model.hpp"

#include "check/core/formats/jpeg_segments.hpp"
#include "check/core/formats/tiff_ifd.hpp"

namespace korvane {

bool stores_cmyk(std::span<const std::uint8_t> bytes) {
    if (starts_as_jpeg(bytes)) {
        const auto walked = walk_jpeg(bytes);
        const auto* layout = std::get_if<JpegLayout>(&walked);
        // walk_jpeg() goes on to EOI, so a JPEG cut off in its scans gives false even with four
        // components.
        return layout != nullptr && layout->components == 4;
    }
    constexpr std::uint16_t photometric_interpretation = 262;
    constexpr std::uint32_t separated = 5;
    if (const auto data = TiffData::open(bytes)) {
        const auto read = data->ifd(data->first_ifd());
        const Ifd* ifd0 = std::get_if<Ifd>(&read);
        const IfdEntry* entry = ifd0 != nullptr ? ifd0->find(photometric_interpretation) : nullptr;
        return entry != nullptr && data->unsigned_value(*entry) == separated;
    }
    return false;
}

}  // namespace korvane
