#include "check/core/retag/png_retag.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "check/core/formats/byte_order.hpp"
#include "check/core/retag/exif_retag.hpp"
#include "check/core/formats/png_chunks.hpp"
#include "check/core/retag/xmp_retag.hpp"

namespace korvane {
namespace {

// 300 dots per inch is 11811.02 per metre; the nearest whole value is what PNG can hold.
constexpr std::uint32_t pixels_per_metre_300dpi = 11811;
constexpr std::string_view exif_prefix{"Exif\0\0", 6};

void append_phys(std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> data;
    put_u32(data, pixels_per_metre_300dpi, ByteOrder::Big);
    put_u32(data, pixels_per_metre_300dpi, ByteOrder::Big);
    data.push_back(1);  // unit: metre
    append_png_chunk(out, "pHYs", data);
}

// An uncompressed iTXt chunk holding XMP ("XML:com.adobe.xmp"), with its tiff:
// resolution properties set; nullopt for any other chunk data, and for a compressed
// packet (left as it is: the engine carries no inflater).
std::optional<std::vector<std::uint8_t>> retagged_xmp(std::span<const std::uint8_t> data) {
    constexpr std::string_view keyword{"XML:com.adobe.xmp\0", 18};
    if (data.size() < keyword.size() + 2 || !matches(data, 0, keyword) || data[keyword.size()] != 0) {
        return std::nullopt;
    }
    // After the compression flag and method: language tag, NUL, translated keyword, NUL.
    std::size_t text = keyword.size() + 2;
    for (int field = 0; field < 2; ++field) {
        const auto nul = std::find(data.begin() + static_cast<std::ptrdiff_t>(text), data.end(), 0);
        if (nul == data.end()) return std::nullopt;
        text = static_cast<std::size_t>(nul - data.begin()) + 1;
    }
    const auto packet = data.subspan(text);
    const std::string retagged = retag_xmp({reinterpret_cast<const char*>(packet.data()), packet.size()});
    if (retagged.size() > max_png_length - text) return std::nullopt;
    std::vector<std::uint8_t> out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(text));
    out.insert(out.end(), retagged.begin(), retagged.end());
    return out;
}

}  // namespace

RetagResult retag_png_to_300dpi(std::span<const std::uint8_t> bytes) {
    const auto walked = walk_png_chunks(bytes);
    if (const auto* error = std::get_if<RetagError>(&walked)) {
        return *error;
    }
    const auto& chunks = std::get<std::vector<PngChunk>>(walked);
    const auto first_idat = std::find_if(chunks.begin(), chunks.end(),
                                         [](const PngChunk& c) { return c.is("IDAT"); });
    const bool phys_before_idat = std::any_of(chunks.begin(), first_idat,
                                              [](const PngChunk& c) { return c.is("pHYs"); });

    std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + 8);
    out.reserve(bytes.size() + 64);
    bool phys_written = false;
    for (auto it = chunks.begin(); it != chunks.end(); ++it) {
        const PngChunk& c = *it;
        if (c.is("pHYs")) {
            // The first one before the image data is replaced where it stands; any other
            // would contradict it (after IDAT, decoders ignore it, but other readers don't).
            if (it < first_idat && !phys_written) {
                append_phys(out);
                phys_written = true;
            }
        } else if (c.is("eXIf") && png_crc_matches(bytes, c)) {
            // Readers drop an ancillary chunk whose CRC fails, so such an eXIf or XMP
            // declares nothing; patched and given a good CRC it would come back to life.
            // Some writers put JPEG's "Exif\0\0" in front of the TIFF data; it stays.
            const auto payload = c.data(bytes);
            const bool prefixed = matches(payload, 0, exif_prefix);
            const auto tiff = retag_exif_tiff(prefixed ? payload.subspan(exif_prefix.size()) : payload);
            if (const auto* error = std::get_if<RetagError>(&tiff)) {
                return *error;
            }
            std::vector<std::uint8_t> data(prefixed ? exif_prefix.begin() : exif_prefix.end(), exif_prefix.end());
            const auto& retagged = std::get<std::vector<std::uint8_t>>(tiff);
            data.insert(data.end(), retagged.begin(), retagged.end());
            if (data.size() > max_png_length) {
                return RetagError::MetadataTooLarge;
            }
            append_png_chunk(out, "eXIf", data);
        } else if (const auto xmp = c.is("iTXt") && png_crc_matches(bytes, c)
                                        ? retagged_xmp(c.data(bytes))
                                        : std::nullopt) {
            append_png_chunk(out, "iTXt", *xmp);
        } else {
            const auto whole = c.bytes(bytes);
            out.insert(out.end(), whole.begin(), whole.end());
        }
        if (it == chunks.begin() && !phys_before_idat) {
            append_phys(out);  // right after IHDR
            phys_written = true;
        }
    }
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(chunks.back().end()), bytes.end());
    return out;
}

}  // namespace korvane
