#include "fuzz/promises.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <variant>
#include <vector>

#include "check/core/measure/analysis.hpp"
#include "check/core/measure/block_texts.hpp"
#include "check/core/formats/data_completeness.hpp"
#include "check/core/formats/image_header.hpp"
#include "check/core/write/read_back_check.hpp"
#include "fuzz/image_data.hpp"

namespace korvane::fuzz {
namespace {

Broken check_dpi(const Dpi& dpi, const char* axis) {
    if (!std::isfinite(dpi.value) || dpi.value < 0) return std::string("a field's ") + axis + " resolution is not a finite, non-negative number";
    if (dpi.whole && dpi.value != std::floor(dpi.value)) return std::string("a field's ") + axis + " resolution is marked whole but is no integer";
    return std::nullopt;
}

Broken check_retag_once(std::span<const std::uint8_t> bytes, RetagFunction retag, int depth) {
    const RetagResult result = retag(bytes);
    const auto* out = std::get_if<std::vector<std::uint8_t>>(&result);
    if (out == nullptr) return std::nullopt;  // a reason is always an allowed answer

    // The retags walk only what they change, so they accept some files whose other
    // headers the reader refuses (a bad IHDR CRC, an Exif link past the end); the
    // conversion reads the header first and never retags those, so nothing is promised.
    const auto before = read_image_header(bytes);
    const auto* info = std::get_if<ImageInfo>(&before);
    if (info == nullptr) return std::nullopt;
    if (!declares_300dpi(*out, info->width, info->height))
        return "the retag's output does not read as 300 x 300 DPI at the input's pixel size";
    if (find_data_fault(*out)) return "the retag's output has a data fault";
    // Compared only where the independent walk got as far as the image data itself.
    if (const auto data = image_data(bytes); !data.empty() && data != image_data(*out))
        return "the retag changed the image data";
    if (depth == 0) return check_retag_once(*out, retag, depth + 1);
    return std::nullopt;
}

}  // namespace

Broken check_header_reader(std::span<const std::uint8_t> bytes) {
    const auto header = read_image_header(bytes);
    if (const auto* info = std::get_if<ImageInfo>(&header)) {
        for (const ResolutionField& field : info->fields) {
            if (auto broken = check_dpi(field.x, "horizontal")) return broken;
            if (auto broken = check_dpi(field.y, "vertical")) return broken;
            if (field_line(field).empty()) return "a field gave an empty --details line";
        }
    }
    const auto analysed = analyse_bytes(bytes);
    if (header.index() == 1 && analysed.index() == 0) return "the analysis succeeded where the header reader failed";
    if (const auto* analysis = std::get_if<Analysis>(&analysed)) {
        if (!(analysis->cmwidth >= 0) || !(analysis->cmheight >= 0)) return "a print size is negative or NaN";
        if (width_line(*analysis).empty() || height_line(*analysis).empty() || verdict_text(*analysis).empty())
            return "a block line is empty";
    }
    // The completeness walk and the read-back check see the same hostile bytes.
    (void)find_data_fault(bytes);
    if (const auto* info = std::get_if<ImageInfo>(&header)) (void)declares_300dpi(bytes, info->width, info->height);
    return std::nullopt;
}

Broken check_retag(std::span<const std::uint8_t> bytes, RetagFunction retag) { return check_retag_once(bytes, retag, 0); }

void trap_if_broken(const Broken& broken) {
    if (!broken) return;
    std::fprintf(stderr, "BROKEN PROMISE: %s\n", broken->c_str());
    std::abort();
}

}  // namespace korvane::fuzz
