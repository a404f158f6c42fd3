#include "core/formats/exif_resolution.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "core/formats/resolution_field.hpp"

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

std::string whole_text(std::int64_t v) { return std::to_string(v); }

// The shortest text that reads back as the stored FLOAT or DOUBLE, locale-free.
std::string real_text(double v, bool single) {
    char buffer[64];
    const auto end = single ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(v)).ptr
                            : std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return std::string(buffer, end);
}

// DPI of a positive real stored in `unit`. Where it is a ratio of numbers up to 2^32 (v =
// n / 2^k), it goes through the integer arithmetic ratios take, so that 118.0 per cm is 300
// as 118/1 is; beyond that, in double precision.
std::optional<Dpi> real_dpi(double v, StoredUnit unit) {
    constexpr double limit = 0x1p32;
    for (int k = 0; k <= 32; ++k) {
        const double scaled = std::ldexp(v, k);
        if (scaled > limit) break;
        if (std::floor(scaled) == scaled) {
            return dpi_from_stored(static_cast<std::uint64_t>(scaled), std::uint64_t{1} << k, unit);
        }
    }
    const double per_inch = unit == StoredUnit::Inch ? 1 : unit == StoredUnit::Centimetre ? 2.54 : 0.0254;
    const double dpi = v * per_inch;
    if (!std::isfinite(dpi)) return std::nullopt;
    // Finer than any ratio of 32-bit numbers: a print size from it could overflow.
    if (dpi < 1 / limit) return Dpi{0, true};
    return Dpi{dpi, unit == StoredUnit::Inch && std::floor(v) == v};
}

// The axis one stored number declares: a negative or zero value declares 0 DPI, a ratio
// counts by the sign of both its numbers (-72/-1 is 72). nullopt where it declares nothing:
// a ratio over 0, a real that is not finite or whose DPI is not.
std::optional<StoredAxis> number_axis(const TiffNumber& n, StoredUnit unit, bool single) {
    const auto magnitude = [](std::int64_t v) { return static_cast<std::uint64_t>(v < 0 ? -v : v); };
    switch (n.kind) {
        case TiffNumber::Kind::Whole:
            if (n.numerator <= 0) return StoredAxis{whole_text(n.numerator), Dpi{0, true}};
            return StoredAxis{whole_text(n.numerator), dpi_from_stored(magnitude(n.numerator), 1, unit)};
        case TiffNumber::Kind::Ratio: {
            if (n.denominator == 0) return std::nullopt;
            std::string text = whole_text(n.numerator) + "/" + whole_text(n.denominator);
            if (n.numerator == 0 || (n.numerator < 0) != (n.denominator < 0)) return StoredAxis{std::move(text), Dpi{0, true}};
            return StoredAxis{std::move(text), dpi_from_stored(magnitude(n.numerator), magnitude(n.denominator), unit)};
        }
        case TiffNumber::Kind::Real: {
            if (!std::isfinite(n.real)) return std::nullopt;
            std::string text = real_text(n.real, single);
            if (!(n.real > 0)) return StoredAxis{std::move(text), Dpi{0, true}};
            const auto dpi = real_dpi(n.real, unit);
            if (!dpi) return std::nullopt;
            return StoredAxis{std::move(text), *dpi};
        }
    }
    return std::nullopt;
}

}  // namespace

FieldResult ifd_resolution(const TiffData& tiff, const Ifd& ifd0, FieldKind kind) {
    const IfdEntry* x = ifd0.find(tiff_tag::XResolution);
    const IfdEntry* y = ifd0.find(tiff_tag::YResolution);
    if (!x || !y) return std::nullopt;
    for (const IfdEntry* e : {x, y}) {
        if (tiff_type_size(e->type) == 0 || e->count == 0) return std::nullopt;
        if (!e->value_fits) return HeaderError::Damaged;
    }
    const auto nx = tiff.number(*x);
    const auto ny = tiff.number(*y);
    if (!nx || !ny) return std::nullopt;  // ASCII or UNDEFINED: no number

    std::int64_t unit = 2;
    if (const IfdEntry* u = ifd0.find(tiff_tag::ResolutionUnit)) {
        if (u->value_size > 0 && !u->value_fits) return HeaderError::Damaged;  // an unknown type just reads as no unit
        const auto stored = tiff.number(*u);
        unit = stored && stored->kind == TiffNumber::Kind::Whole ? stored->numerator : 0;
    }
    if (unit != 2 && unit != 3) return std::nullopt;
    const StoredUnit stored_unit = unit == 2 ? StoredUnit::Inch : StoredUnit::Centimetre;

    // Readers take a resolution of every numeric type as its value (gThumb writes SHORT or
    // SLONG, darktable SRATIONAL); --details shows each as stored.
    const auto ax = number_axis(*nx, stored_unit, x->type == tiff_type::Float);
    const auto ay = number_axis(*ny, stored_unit, y->type == tiff_type::Float);
    if (!ax || !ay) return std::nullopt;
    return stored_field(kind, *ax, *ay, stored_unit);
}

FieldResult exif_resolution(std::span<const std::uint8_t> payload) {
    using namespace std::string_view_literals;
    if (matches(payload, 0, "Exif\0\0"sv)) payload = payload.subspan(6);
    const auto data = read_ifd0(payload);
    if (!data) return HeaderError::Damaged;
    return ifd_resolution(data->tiff, data->ifd0, FieldKind::Exif);
}

}  // namespace korvane
