/*
 * Turns the x and y resolution a file stores into a ResolutionField: a display text such as "300 x
 * 300 pro Zoll" and a DPI value for each axis. Ratios pass through ratio_axis() first; axes
 * already made go straight to the joining overload.
 */
#include "core/formats/resolution_field.hpp"

#include <utility>

namespace korvane {

namespace {

const char* unit_text(StoredUnit unit) {
    switch (unit) {
        case StoredUnit::Inch: return "pro Zoll";
        case StoredUnit::Centimetre: return "pro cm";
        case StoredUnit::Metre: return "pro Meter";
    }
    return "";
}

}  // namespace

StoredAxis ratio_axis(StoredRatio r, StoredUnit unit, bool as_ratio) {
    std::string text = std::to_string(r.numerator);
    // Affects the text alone: 300/1 shows as "300/1" or "300", while the DPI uses the denominator
    // either way.
    if (as_ratio) {
        text += '/';
        text += std::to_string(r.denominator);
    }
    return {std::move(text), dpi_from_stored(r.numerator, r.denominator, unit)};
}

ResolutionField stored_field(FieldKind kind, StoredAxis x, StoredAxis y, StoredUnit unit) {
    ResolutionField field;
    field.kind = kind;
    field.stored = std::move(x.text);
    field.stored += " x ";
    field.stored += y.text;
    field.stored += ' ';
    field.stored += unit_text(unit);
    field.x = x.dpi;
    field.y = y.dpi;
    return field;
}

ResolutionField stored_field(FieldKind kind, StoredRatio x, StoredRatio y, StoredUnit unit, bool as_ratio) {
    return stored_field(kind, ratio_axis(x, unit, as_ratio), ratio_axis(y, unit, as_ratio), unit);
}

}  // namespace korvane
