/*
 * Turns the resolution tags of TIFF data into a field for an image's header information.
 * exif_resolution() strips the Exif prefix, opens the data through read_ifd0() and hands the first
 * IFD to ifd_resolution(). The result is a field, nothing or an error, which add_field() sorts
 * into the list or returns.
 */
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

namespace {

bool whole_number_type(std::uint16_t type) { return type == tiff_type::Short || type == tiff_type::Long; }

}  // namespace

FieldResult ifd_resolution(const TiffData& tiff, const Ifd& ifd0, FieldKind kind) {
    const IfdEntry* x = ifd0.find(tiff_tag::XResolution);
    const IfdEntry* y = ifd0.find(tiff_tag::YResolution);
    if (!x || !y) return std::nullopt;
    for (const IfdEntry* e : {x, y}) {
        // Type and count come before the bounds test, so a tag of an unusable type declares
        // nothing instead of making the file Damaged.
        if ((e->type != tiff_type::Rational && !whole_number_type(e->type)) || e->count == 0) return std::nullopt;
        if (!e->value_fits) return HeaderError::Damaged;
    }

    // Inch applies only when the tag is absent; a tag that is present but unreadable becomes 0
    // below and declares nothing.
    std::uint32_t unit = 2;
    if (const IfdEntry* u = ifd0.find(tiff_tag::ResolutionUnit)) {
        if (u->value_size > 0 && !u->value_fits) return HeaderError::Damaged;  // an unknown type just reads as no unit
        unit = tiff.unsigned_value(*u).value_or(0);
    }
    if (unit != 2 && unit != 3) return std::nullopt;

    // Readers take a SHORT or LONG resolution (gThumb writes one) as the whole number it holds.
    auto ratio = [&](const IfdEntry& e) {
        // The dereferences here and below rely on the loop above having checked type, count and
        // bounds of both entries.
        if (whole_number_type(e.type)) return Rational{*tiff.unsigned_value(e), 1};
        return *tiff.rational(e);
    };
    const Rational rx = ratio(*x);
    const Rational ry = ratio(*y);
    if (rx.denominator == 0 || ry.denominator == 0) return std::nullopt;
    // "72 x 72" when both are whole-number types, "72/1 x 72/1" when either is a RATIONAL.
    const bool as_ratio = !whole_number_type(x->type) || !whole_number_type(y->type);
    return stored_field(kind, {rx.numerator, rx.denominator}, {ry.numerator, ry.denominator},
                        unit == 2 ? StoredUnit::Inch : StoredUnit::Centimetre, as_ratio);
}

FieldResult exif_resolution(std::span<const std::uint8_t> payload) {
    using namespace std::string_view_literals;
    // Offsets in TIFF data count from its own first byte, so the six prefix bytes must go before
    // anything is read.
    if (matches(payload, 0, "Exif\0\0"sv)) payload = payload.subspan(6);
    const auto data = read_ifd0(payload);
    if (!data) return HeaderError::Damaged;
    return ifd_resolution(data->tiff, data->ifd0, FieldKind::Exif);
}

}  // namespace korvane
