/*
 * Chooses by format how to look for a second picture, working from the file's structure and never
 * from decoded pixels: the MPF index of a JPEG, chunk types in PNG and WebP, the directory chain
 * of a TIFF. A structure that cannot be read gives false, so false does not prove that the file
 * holds a single picture.
 */
#include "core/formats/picture_count.hpp"

#include <string_view>
#include <variant>
#include <vector>

#include "core/formats/jpeg_segments.hpp"
#include "core/formats/mpf_index.hpp"
#include "core/formats/png_chunks.hpp"
#include "core/formats/riff_chunks.hpp"
#include "core/formats/tiff_ifd.hpp"

namespace korvane {
namespace {

// The pictures of their own an MPF index lists; where it lists none readable, each image
// it counts is taken as one.
std::optional<std::uint32_t> mpf_pictures(std::span<const std::uint8_t> index) {
    const auto read = read_mpf_index(index);
    if (!read) return std::nullopt;
    // The count may be absent as well; the result is then nullopt, which the caller treats as no
    // evidence.
    if (read->entries.empty()) return read->number_of_images;
    std::uint32_t pictures = 0;
    for (const MpEntry& e : read->entries) pictures += e.is_own_picture() ? 1 : 0;
    return pictures;
}

bool jpeg_holds_several(std::span<const std::uint8_t> file) {
    const auto walked = walk_jpeg(file);
    const auto* layout = std::get_if<JpegLayout>(&walked);
    // The other pictures follow the first one's EOI; where nothing does, none is lost.
    if (layout == nullptr || layout->end >= file.size()) return false;
    for (const JpegSegment& s : layout->header) {
        if (!s.is(file, jpeg_marker::APP2, mpf_id)) continue;
        // is() has matched the id at the start of the payload, so cutting it off cannot overrun.
        const auto pictures = mpf_pictures(s.payload_of(file).subspan(mpf_id.size()));
        // An index with fewer than two does not end the search: a later MPF segment may still list
        // more.
        if (pictures && *pictures > 1) return true;
    }
    return false;
}

bool png_is_animated(std::span<const std::uint8_t> file) {
    // Only chunk types matter here, so the CRCs are skipped; the walk must still reach IEND, so a
    // cut-off animation gives false.
    const auto walked = walk_png_chunks(file, PngCrcs::Skip);
    const auto* chunks = std::get_if<std::vector<PngChunk>>(&walked);
    if (chunks == nullptr) return false;
    for (const PngChunk& c : *chunks) {
        if (c.is("acTL")) return true;
        if (c.is("IDAT")) break;
    }
    return false;
}

}  // namespace

bool tiff_holds_several_pictures(const FilePieces& file) {
    const auto tiff = TiffData::open(file, TiffVersions::ClassicOrBig);
    if (!tiff) return false;
    // Directory by directory, so that a link that leads nowhere ends the count where a
    // decoder would stop too.
    TiffChainCursor chain(*tiff);
    // The first directory is passed over untested, even if marked as a reduced copy; the search is
    // for one more after it.
    for (bool first = true;; first = false) {
        const auto step = chain.next();
        const Ifd* ifd = step ? std::get_if<Ifd>(&*step) : nullptr;
        if (ifd == nullptr) return false;
        if (!first && is_own_tiff_page(*tiff, *ifd)) return true;
    }
}

namespace {

bool webp_holds_several(std::span<const std::uint8_t> file) {
    RiffChunkCursor chunks(file);
    int frames = 0;
    while (const auto chunk = chunks.next()) {
        // The && keeps other chunks from raising the count.
        if (chunk->is("ANMF") && ++frames > 1) return true;
    }
    return false;
}

}  // namespace

bool is_own_tiff_page(const TiffData& tiff, const Ifd& ifd) {
    constexpr std::uint32_t reduced = 1, mask = 4, old_reduced = 2;
    if (const IfdEntry* e = ifd.find(tiff_tag::NewSubfileType)) {
        const auto flags = tiff.unsigned_value(*e);
        // The mask is 5: flags of 1, 4 or 5 rule the page out, while 2 alone leaves it a picture.
        if (flags && (*flags & (reduced | mask)) != 0) return false;
    }
    if (const IfdEntry* e = ifd.find(tiff_tag::SubfileType)) {
        // An unreadable value is nullopt, which never equals 2, so the page still counts.
        if (tiff.unsigned_value(*e) == old_reduced) return false;
    }
    return true;
}

bool holds_several_pictures(std::span<const std::uint8_t> file, Format format) {
    switch (format) {
        case Format::Jpeg: return jpeg_holds_several(file);
        case Format::Png: return png_is_animated(file);
        case Format::Tiff: return tiff_holds_several_pictures(FilePieces(file));
        case Format::Webp: return webp_holds_several(file);
        case Format::Bmp:
        case Format::Gif: return false;
    }
    return false;
}

}  // namespace korvane
