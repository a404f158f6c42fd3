/*
 * Builds a ResolutionField from two stored ratios, keeping them as display text and converting
 * each axis to DPI on its own.
 */
#include "check/core/formats/resolution_field.hpp"

#include <string>

namespace korvane {

namespace {

std::string ratio_text(StoredRatio r, bool as_ratio) {
    // Without `as_ratio` the denominator is left out of the text, though stored_field() still
    // passes it to the conversion.
    std::string text = std::to_string(r.numerator);
    if (as_ratio) {
        text += '/';
        text += std::to_string(r.denominator);
    }
    return text;
}

const char* unit_text(StoredUnit unit) {
    switch (unit) {
        case StoredUnit::Inch: return "pro Zoll";
        case StoredUnit::Centimetre: return "pro cm";
        case StoredUnit::Metre: return "pro Meter";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

}  // namespace

ResolutionField stored_field(FieldKind kind, StoredRatio x, StoredRatio y, StoredUnit unit, bool as_ratio) {
    ResolutionField field;
    field.kind = kind;
    field.stored = ratio_text(x, as_ratio);
    field.stored += " x ";
    field.stored += ratio_text(y, as_ratio);
    field.stored += ' ';
    field.stored += unit_text(unit);
    field.x = dpi_from_stored(x.numerator, x.denominator, unit);
    field.y = dpi_from_stored(y.numerator, y.denominator, unit);
    return field;
}

}  // namespace korvane
