/*
 * Builds the German lines of a result block from an analysis that is already finished: nothing is
 * measured or judged here, only put into words. Width and height share one line builder, and every
 * resolution goes through format_dpi, so the same value reads the same in each line.
 */
#include "core/texts/block_texts.hpp"

#include <charconv>
#include <cmath>
#include <string>

namespace korvane {

namespace {

std::string whole_number(std::uint64_t n) {
    // The largest 64-bit number has 20 digits, so to_chars cannot run out of room. It writes no
    // terminating zero, hence the string is cut at `end`.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
    return std::string(buffer, end);
}

std::string measure_line(std::string_view label, double cm, std::uint32_t pixels, Dpi dpi) {
    std::string line(label);
    line += format_decimal(cm);
    line += " cm, ";
    line += whole_number(pixels);
    line += " Pixel, ";
    line += format_dpi(dpi);
    line += " DPI";
    return line;
}

}  // namespace

// The bound of 2^64 keeps the cast to an integer defined, and a NaN fails the comparisons and
// takes the decimal form. The `whole` mark decides as well as the value: 300 without it is not
// printed as plain digits.
std::string format_dpi(Dpi dpi) {
    // A whole value is an integer held exactly; anything else (which no reader makes)
    // falls back to the decimal form rather than lose digits.
    if (dpi.whole && dpi.value >= 0 && dpi.value < 0x1p64 && std::floor(dpi.value) == dpi.value)
        return whole_number(static_cast<std::uint64_t>(dpi.value));
    return format_decimal(dpi.value);
}

std::string path_line(std::string_view path) { return "Datei: " + std::string(path); }

std::string width_line(const Analysis& a) {
    return measure_line("Bildbreite: ", a.cmwidthround, a.info.width, a.x_dpi);
}

std::string height_line(const Analysis& a) {
    return measure_line("Bildhöhe: ", a.cmheightround, a.info.height, a.y_dpi);
}

std::string verdict_text(const Analysis& a) {
    return a.falls_short ? "Diese Datei hat keine Druckqualität"
                         : "Diese Datei hat Druckqualität und kann so Verwendet werden";
}

std::string_view field_name(FieldKind kind) {
    switch (kind) {
        case FieldKind::Jfif: return "JFIF";
        case FieldKind::Exif: return "Exif";
        case FieldKind::Photoshop: return "Photoshop";
        case FieldKind::PngPhys: return "PNG pHYs";
        case FieldKind::BmpInfo: return "BMP";
        case FieldKind::Tiff: return "TIFF";
        case FieldKind::PngText: return "PNG-Text Exif";
        case FieldKind::PngTextXmp: return "PNG-Text XMP";
    }
    // Reached only by a value outside the listed kinds. The switch has no default, so a compiler
    // can warn about a kind without a case.
    return "?";
}

std::string field_line(const ResolutionField& field) {
    return std::string(field_name(field.kind)) + ": " + field.stored + " = " + format_dpi(field.x) + " x " +
           format_dpi(field.y) + " DPI";
}

}  // namespace korvane
