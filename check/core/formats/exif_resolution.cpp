#include "check/core/formats/exif_resolution.hpp"

#include "check/core/formats/resolution_field.hpp"

namespace korvane {

std::optional<HeaderError> add_field(ImageInfo& info, FieldResult result) {
    if (const auto* error = std::get_if<HeaderError>(&result)) return *error;
    if (auto& field = std::get<std::optional<ResolutionField>>(result)) info.fields.push_back(std::move(*field));
    return std::nullopt;
}

std::optional<TiffIfd0> read_ifd0(std::span<const std::uint8_t> bytes) {
    const auto tiff = TiffData::open(bytes);
    if (!tiff) return std::nullopt;
    auto chain = tiff->chain();
    auto* ifds = std::get_if<std::vector<Ifd>>(&chain);
    if (!ifds) return std::nullopt;
    return TiffIfd0{*tiff, std::move(ifds->front())};
}

FieldResult ifd_resolution(const TiffData& tiff, const Ifd& ifd0, FieldKind kind) {
    const IfdEntry* x = ifd0.find(tiff_tag::XResolution);
    const IfdEntry* y = ifd0.find(tiff_tag::YResolution);
    if (!x || !y) return std::nullopt;
    for (const IfdEntry* e : {x, y}) {
        if (e->type != tiff_type::Rational || e->count == 0) return std::nullopt;
        if (!e->value_fits) return HeaderError::Damaged;
    }

    std::uint32_t unit = 2;
    if (const IfdEntry* u = ifd0.find(tiff_tag::ResolutionUnit)) {
        if (u->value_size > 0 && !u->value_fits) return HeaderError::Damaged;  // an unknown type just reads as no unit
        unit = tiff.unsigned_value(*u).value_or(0);
    }
    if (unit != 2 && unit != 3) return std::nullopt;

    const Rational rx = *tiff.rational(*x);
    const Rational ry = *tiff.rational(*y);
    if (rx.denominator == 0 || ry.denominator == 0) return std::nullopt;
    return stored_field(kind, {rx.numerator, rx.denominator}, {ry.numerator, ry.denominator},
                        unit == 2 ? StoredUnit::Inch : StoredUnit::Centimetre, true);
}

FieldResult exif_resolution(std::span<const std::uint8_t> payload) {
    using namespace std::string_view_literals;
    if (matches(payload, 0, "Exif\0\0"sv)) payload = payload.subspan(6);
    const auto data = read_ifd0(payload);
    if (!data) return HeaderError::Damaged;
    return ifd_resolution(data->tiff, data->ifd0, FieldKind::Exif);
}

}  // namespace korvane
