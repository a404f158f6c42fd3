/*
 * Builds an ImageInfo from the first directory of a TIFF file. Both dimensions must be readable
 * before the resolution of that same directory is added, and the first failure ends the read with
 * an error.
 */
#include "check/core/formats/tiff_header.hpp"

#include "check/core/formats/exif_resolution.hpp"
#include "check/core/formats/tiff_ifd.hpp"

namespace korvane {

namespace {

// ImageWidth or ImageLength: SHORT or LONG, one value, not 0.
std::optional<std::uint32_t> dimension(const TiffData& tiff, const Ifd& ifd, std::uint16_t tag) {
    const IfdEntry* e = ifd.find(tag);
    // unsigned_value() also accepts BYTE, so the narrower choice of types has to be made here.
    if (!e || (e->type != tiff_type::Short && e->type != tiff_type::Long)) return std::nullopt;
    const auto value = tiff.unsigned_value(*e);
    if (!value || *value == 0) return std::nullopt;
    return value;
}

}  // namespace

HeaderResult read_tiff(std::span<const std::uint8_t> file) {
    const auto data = read_ifd0(file);
    if (!data) return HeaderError::Damaged;
    const TiffData& tiff = data->tiff;
    const Ifd& ifd0 = data->ifd0;

    ImageInfo info;
    info.format = Format::Tiff;
    const auto width = dimension(tiff, ifd0, tiff_tag::ImageWidth);
    const auto height = dimension(tiff, ifd0, tiff_tag::ImageLength);
    if (!width || !height) return HeaderError::Damaged;
    info.width = *width;
    info.height = *height;

    // An error from the resolution fails the whole read, even though both dimensions are known.
    if (auto error = add_field(info, ifd_resolution(tiff, ifd0, FieldKind::Tiff))) return *error;
    return info;
}

}  // namespace korvane
