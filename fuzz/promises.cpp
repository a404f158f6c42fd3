#include "fuzz/promises.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <variant>
#include <vector>

#include "core/conversion/profiles.hpp"
#include "core/formats/byte_order.hpp"
#include "core/formats/colour_model.hpp"
#include "core/formats/file_pieces.hpp"
#include "core/formats/jpeg_segments.hpp"
#include "core/formats/png_chunks.hpp"
#include "core/measure/analysis.hpp"
#include "core/texts/block_texts.hpp"
#include "core/measure/source_analysis.hpp"
#include "core/formats/data_completeness.hpp"
#include "core/formats/image_header.hpp"
#include "core/formats/picture_count.hpp"
#include "core/conversion/read_back_check.hpp"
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
    // Read in pieces (small ones, so that a short input is read as a large file is), the
    // analysis is the same.
    for (const PieceSizes& sizes : {PieceSizes{0, 16, 16}, PieceSizes{0, 40, 24}, PieceSizes{}}) {
        SpanSource source(bytes);
        if (analyse_source(source, sizes) != analysed) return "the analysis in pieces differs from that of all the bytes";
    }
    // The completeness walk and the read-back check see the same hostile bytes.
    (void)find_data_fault(bytes);
    if (const auto* info = std::get_if<ImageInfo>(&header)) (void)declares_300dpi(bytes, info->width, info->height);
    // And so do the conversion's readings of what a decoder would not say.
    if (const auto* info = std::get_if<ImageInfo>(&header)) (void)holds_several_pictures(bytes, info->format);
    (void)tiff_colours_read_as_stored(bytes);
    return std::nullopt;
}

Broken check_retag(std::span<const std::uint8_t> bytes, RetagFunction retag) { return check_retag_once(bytes, retag, 0); }

Broken check_file_retag(std::span<const std::uint8_t> bytes) {
    const auto format = format_by_signature(bytes);
    if (!format || !retagged_where_it_lies(*format)) return std::nullopt;
    SpanSource source(bytes);
    const auto from_file = retag_file_to_300dpi_in_pieces(FilePieces(source));
    const RetagResult held = retag_to_300dpi(bytes);
    if (const auto* error = std::get_if<StructureError>(&from_file)) {
        if (held != RetagResult(*error)) return "the retag read where its headers lie refuses where the retag of the bytes does not, or otherwise";
        return std::nullopt;
    }
    std::vector<std::uint8_t> joined;
    for (const FilePart& part : std::get<RetaggedFile>(from_file).parts()) {
        if (!part.from_source) {
            joined.insert(joined.end(), part.made.begin(), part.made.end());
            continue;
        }
        if (part.offset > bytes.size() || part.length > bytes.size() - part.offset) return "a part lies past the input";
        const auto kept = bytes.subspan(static_cast<std::size_t>(part.offset), static_cast<std::size_t>(part.length));
        joined.insert(joined.end(), kept.begin(), kept.end());
    }
    if (held != RetagResult(joined)) return "the retag read where its headers lie makes another file than the retag of the bytes";
    return std::nullopt;
}

namespace {

// Whether `again` holds the ICC profile and IPTC of `first`, and an XMP where it had one.
Broken same_profiles(const Profiles& first, const std::variant<Profiles, ConversionError>& again, const char* target) {
    const auto* p = std::get_if<Profiles>(&again);
    if (p == nullptr) return std::string("a ") + target + " made of the profiles' blocks does not read back";
    if (p->icc != first.icc) return std::string("the ICC profile changed on its way into a ") + target;
    if (p->iptc != first.iptc) return std::string("the IPTC changed on its way into a ") + target;
    if (first.xmp.has_value() != p->xmp.has_value()) return std::string("the XMP got lost on its way into a ") + target;
    return std::nullopt;
}

}  // namespace

Broken check_profiles(std::span<const std::uint8_t> bytes) {
    const auto read = read_profiles(bytes);
    const auto* found = std::get_if<Profiles>(&read);
    if (found == nullptr) return std::nullopt;  // a reason is always an allowed answer
    for (const auto* profile : {&found->exif, &found->icc, &found->xmp, &found->iptc}) {
        if (*profile && (*profile)->size() > max_inflated_profile) return "a profile larger than the limit was read";
    }
    Profiles without_exif = *found;  // Exif only has to say 300, which the retag tests promise
    without_exif.exif.reset();
    const auto segments = jpeg_profile_segments(without_exif);
    if (const auto* made = std::get_if<std::vector<JpegProfileSegment>>(&segments)) {
        std::vector<std::uint8_t> jpeg{0xFF, 0xD8};
        for (const JpegProfileSegment& s : *made) {
            if (s.payload.size() > 65533) return "a JPEG segment's payload does not fit a segment";
            if (append_jpeg_segment(jpeg, s.marker, {}, s.payload)) return "a JPEG segment could not be written";
        }
        // A frame header of 1 x 1, one grey component, a scan header and EOI.
        for (const std::uint8_t b : {0xFF, 0xC0, 0, 11, 8, 0, 1, 0, 1, 1, 1, 0x11, 0, 0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0,
                                     0, 0xFF, 0xD9}) {
            jpeg.push_back(b);
        }
        if (auto broken = same_profiles(without_exif, read_profiles(jpeg), "JPEG")) return broken;
    }
    const auto chunks = png_profile_chunks(without_exif);
    if (const auto* made = std::get_if<std::vector<PngProfileChunk>>(&chunks)) {
        std::vector<std::uint8_t> png(std::begin(png_signature), std::end(png_signature));
        const std::vector<std::uint8_t> ihdr{0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0};
        append_png_chunk(png, "IHDR", ihdr);
        for (const PngProfileChunk& c : *made) {
            append_png_chunk(png, std::string_view(c.type.data(), c.type.size()), c.data);
        }
        append_png_chunk(png, "IDAT", std::vector<std::uint8_t>{0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01});
        append_png_chunk(png, "IEND", {});
        if (auto broken = same_profiles(without_exif, read_profiles(png), "PNG")) return broken;
    }
    return std::nullopt;
}

void trap_if_broken(const Broken& broken) {
    if (!broken) return;
    std::fprintf(stderr, "BROKEN PROMISE: %s\n", broken->c_str());
    std::abort();
}

}  // namespace korvane::fuzz
