#include "core/formats/tiff_header.hpp"

#include <string_view>

#include "core/formats/byte_order.hpp"
#include "core/formats/exif_resolution.hpp"
#include "core/formats/header_reads.hpp"
#include "core/formats/picture_count.hpp"
#include "core/formats/tiff_ifd.hpp"

namespace korvane {

namespace {

// ImageWidth or ImageLength: SHORT or LONG, one value, not 0.
std::optional<std::uint32_t> dimension(const TiffData& tiff, const Ifd& ifd, std::uint16_t tag) {
    const IfdEntry* e = ifd.find(tag);
    if (!e || (e->type != tiff_type::Short && e->type != tiff_type::Long)) return std::nullopt;
    const auto value = tiff.unsigned_value(*e);
    if (!value || *value == 0) return std::nullopt;
    return value;
}

// The header as read_tiff() reads it, without counting the read.
HeaderResult read_tiff_uncounted(const FilePieces& file) {
    const auto tiff = TiffData::open(file, TiffVersions::ClassicOrBig);
    if (!tiff) return HeaderError::Damaged;
    const auto chain = tiff->chain();
    const auto* ifds = std::get_if<std::vector<Ifd>>(&chain);
    if (!ifds) return HeaderError::Damaged;
    const Ifd& ifd0 = ifds->front();

    ImageInfo info;
    info.format = Format::Tiff;
    const auto width = dimension(*tiff, ifd0, tiff_tag::ImageWidth);
    const auto height = dimension(*tiff, ifd0, tiff_tag::ImageLength);
    if (!width || !height) return HeaderError::Damaged;
    info.width = *width;
    info.height = *height;

    // Each page declares its own resolution, and a print shop prints every page: the
    // lowest counts. A reduced copy or a mask of another page is no page of its own.
    for (std::size_t i = 0; i < ifds->size(); ++i) {
        const Ifd& ifd = (*ifds)[i];
        if (i > 0 && !is_own_tiff_page(*tiff, ifd)) continue;
        if (auto error = add_field(info, ifd_resolution(*tiff, ifd, FieldKind::Tiff))) return *error;
    }
    return info;
}

}  // namespace

// Counted by its caller, read_image_header().
HeaderResult read_tiff(std::span<const std::uint8_t> file) { return read_tiff_uncounted(FilePieces(file)); }

HeaderResult read_tiff(const FilePieces& file) {
    count_header_read();
    return read_tiff_uncounted(file);
}

bool starts_as_tiff(std::span<const std::uint8_t> start) {
    using namespace std::string_view_literals;
    return matches(start, 0, "II*\0"sv) || matches(start, 0, "MM\0*"sv) || matches(start, 0, "II+\0"sv) ||
           matches(start, 0, "MM\0+"sv);
}

}  // namespace korvane
