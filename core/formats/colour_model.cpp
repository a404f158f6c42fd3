/*
 * Tells whether a picture stores CMYK and whether a TIFF's colours can be taken as they are
 * stored. stores_cmyk() answers for a JPEG from its component count and hands anything else to the
 * TIFF test. Both TIFF questions rest on tiff_photometric(), which reads two fields of IFD0 afresh
 * on each call; byte spans are wrapped in FilePieces so that they take the same path.
 */
#include "core/formats/colour_model.hpp"

#include <optional>

#include "core/formats/jpeg_segments.hpp"
#include "core/formats/tiff_ifd.hpp"

namespace korvane {
namespace {

namespace photometric {
inline constexpr std::uint32_t min_is_white = 0, min_is_black = 1, rgb = 2, palette = 3, separated = 5, ycbcr = 6;
}

// IFD0's PhotometricInterpretation and InkSet: nullopt for no TIFF, a TIFF whose IFD0
// cannot be read, and one whose IFD0 names none (or stores it in no readable form).
struct TiffPhotometric {
    bool tiff = false;
    std::optional<std::uint32_t> value;
    std::optional<std::uint32_t> ink_set;
};

TiffPhotometric tiff_photometric(const FilePieces& file) {
    constexpr std::uint16_t photometric_interpretation = 262, ink_set = 332;
    const auto data = TiffData::open(file, TiffVersions::ClassicOrBig);
    if (!data) return {};
    const auto read = data->ifd(data->first_ifd());
    const Ifd* ifd0 = std::get_if<Ifd>(&read);
    const auto value_of = [&](std::uint16_t tag) -> std::optional<std::uint32_t> {
        // An unreadable IFD0 and an absent tag both end as nullopt while tiff stays true, which
        // lets a caller tell them from a file that is no TIFF.
        const IfdEntry* entry = ifd0 != nullptr ? ifd0->find(tag) : nullptr;
        return entry != nullptr ? data->unsigned_value(*entry) : std::nullopt;
    };
    return {true, value_of(photometric_interpretation), value_of(ink_set)};
}

}  // namespace

bool stores_cmyk(std::span<const std::uint8_t> bytes) {
    if (starts_as_jpeg(bytes)) {
        const auto walked = walk_jpeg(bytes);
        const auto* layout = std::get_if<JpegLayout>(&walked);
        return layout != nullptr && layout->components == 4;
    }
    return tiff_stores_cmyk(FilePieces(bytes));
}

// An empty optional equals no number, so a file that is no TIFF or names no photometric gives
// false.
bool tiff_stores_cmyk(const FilePieces& file) { return tiff_photometric(file).value == photometric::separated; }

bool tiff_colours_read_as_stored(std::span<const std::uint8_t> bytes) { return tiff_colours_read_as_stored(FilePieces(bytes)); }

bool tiff_colours_read_as_stored(const FilePieces& file) {
    const TiffPhotometric p = tiff_photometric(file);
    if (!p.tiff) return false;
    if (!p.value) return true;
    using namespace photometric;
    switch (*p.value) {
        case min_is_white:
        case min_is_black:
        case rgb:
        case palette:
        case ycbcr: return true;
        // CMYK, which InkSet names by default; other inks are no CMYK.
        case separated: return p.ink_set.value_or(1) == 1;
        default: return false;
    }
}

}  // namespace korvane
