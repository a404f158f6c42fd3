#pragma once
// The texts of a result block, made once here so the window and korvane-check agree.

#include <string>
#include <string_view>

#include "core/measure/analysis.hpp"
#include "core/measure/decimal_format.hpp"

namespace korvane {

// A whole resolution as plain digits ("72"), a fraction as format_decimal ("300.0").
std::string format_dpi(Dpi dpi);

std::string path_line(std::string_view path);       // "Datei: " + path
std::string width_line(const Analysis& analysis);   // "Bildbreite: 21.17 cm, 600 Pixel, 72 DPI"
std::string height_line(const Analysis& analysis);  // "Bildhöhe: 14.11 cm, 400 Pixel, 72 DPI"
std::string verdict_text(const Analysis& analysis); // the red or the green verdict

// The name of a field that declares a resolution: "JFIF", "Exif", "Photoshop", "PNG pHYs",
// "PNG-Text Exif" and "PNG-Text XMP" (raw profiles in a text chunk), "BMP", "TIFF".
std::string_view field_name(FieldKind kind);

// One line on a field, for korvane-check --details: its name, its pair as stored and as
// DPI: "JFIF: 118 x 118 pro cm = 300 x 300 DPI".
std::string field_line(const ResolutionField& field);

}  // namespace korvane
