#pragma once
// The print check of one file: its resolution pair, its print size and the verdict.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "core/formats/image_header.hpp"
#include "core/formats/image_info.hpp"
#include "core/formats/structure_error.hpp"

namespace korvane {

// Why a file could not be analysed. The German words for each live in failure_text().
enum class Failure {
    Unreadable,      // the file could not be read (the caller adds the system's reason)
    NotAnImage,      // not a format Korvane reads
    Damaged,         // a known format with broken headers
    EndsEarly,       // the image data stop short (a JPEG without EOI, a PNG without IEND)
    TextTooLarge,    // a compressed text that may declare a resolution would inflate past the limit
    TextsTooLarge,   // such texts together would inflate past the file's limit
    NoResolution,    // the file declares no resolution
    ZeroResolution,  // a resolution of zero on an axis
};

struct Analysis {
    ImageInfo info;
    Dpi x_dpi;  // per axis the lowest that any field declares
    Dpi y_dpi;
    double cmwidth = 0;  // width / x_dpi * 2.54
    double cmheight = 0;
    double cmwidthround = 0;  // rounded to two places, half to even on the exact value
    double cmheightround = 0;
    bool falls_short = false;  // y_dpi < 300 or x_dpi < 300

    friend bool operator==(const Analysis&, const Analysis&) = default;
};

// Analyses a file's bytes (all of them, or a read-only mapping: the headers are read, and
// the end, which settles whether the image data are whole; the data themselves only when
// the end cannot, see find_end_fault()). Fails with NotAnImage or Damaged when
// read_image_header() does, EndsEarly or Damaged when a JPEG's or PNG's data stop short
// or break off (the conversion would refuse such a file, so it is no print file either),
// NoResolution when no field declares one, ZeroResolution when the lowest on an axis is
// 0; never with Unreadable, which is the caller's to give when it cannot get the bytes.
std::variant<Analysis, Failure> analyse_bytes(std::span<const std::uint8_t> bytes);

// The same from what was read of a file: its header, and the fault find_end_fault() finds
// in its data (nullopt: whole; not looked at where the header failed).
std::variant<Analysis, Failure> analyse_header(const HeaderResult& header, std::optional<StructureError> end_fault);

// The same from facts already read (for callers and tests that have an ImageInfo). On
// each axis the lowest value over info.fields counts, the first in file order on a tie.
std::variant<Analysis, Failure> analyse_info(const ImageInfo& info);

// cm = pixels / dpi * 2.54 in double precision, dividing first (the order decides the
// last bit). `dpi` must not be 0.
double print_size_cm(std::uint32_t pixels, double dpi);

}  // namespace korvane
