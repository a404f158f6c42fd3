#include "core/retag/png_retag.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "core/formats/byte_order.hpp"
#include "core/retag/exif_retag.hpp"
#include "core/formats/png_chunks.hpp"
#include "core/formats/png_text.hpp"
#include "core/retag/photoshop_retag.hpp"
#include "core/retag/xmp_retag.hpp"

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

using TextResult = std::variant<std::vector<std::uint8_t>, StructureError>;

// The chunks that hold text; only their CRCs are worth computing here (the walk checked
// the image data's).
bool is_text(const PngChunk& c) { return c.is("tEXt") || c.is("zTXt") || c.is("iTXt"); }

// A raw profile's bytes with 300 DPI declared: Exif (TIFF data, optionally after
// "Exif\0\0") in "exif" and "APP1", XMP in "xmp" and in "APP1" after its namespace,
// Photoshop's resources in "8bim" (as ImageMagick carries a JPEG's APP13).
// Fails as retag_exif_tiff() does for Exif it cannot patch (as for an eXIf).
TextResult retagged_profile(std::string_view type, std::span<const std::uint8_t> bytes) {
    if (type == "8bim") {
        std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
        retag_photoshop_resources(out);
        return out;
    }
    constexpr std::string_view xmp_namespace{"http://ns.adobe.com/xap/1.0/\0", 29};
    auto retagged_packet = [](std::span<const std::uint8_t> head, std::span<const std::uint8_t> packet) {
        const std::string text = retag_xmp({reinterpret_cast<const char*>(packet.data()), packet.size()}, XmpUnit::Centimetre);
        std::vector<std::uint8_t> out(head.begin(), head.end());
        out.insert(out.end(), text.begin(), text.end());
        return out;
    };
    if (type == "xmp") return retagged_packet({}, bytes);
    if (type == "APP1" && matches(bytes, 0, xmp_namespace))
        return retagged_packet(bytes.first(xmp_namespace.size()), bytes.subspan(xmp_namespace.size()));
    const std::size_t tiff_at = matches(bytes, 0, exif_prefix) ? exif_prefix.size() : 0;
    auto tiff = retag_exif_tiff(bytes.subspan(tiff_at));
    if (const auto* error = std::get_if<StructureError>(&tiff)) return *error;
    std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(tiff_at));
    const auto& retagged = std::get<std::vector<std::uint8_t>>(tiff);
    out.insert(out.end(), retagged.begin(), retagged.end());
    return out;
}

// A text chunk (tEXt, zTXt, iTXt) that declares a resolution, rewritten to say 300 in
// the form it had (compressed again when it was compressed): XMP ("XML:com.adobe.xmp"),
// the raw profiles "Raw profile type exif", "APP1" and "xmp", and ImageMagick's plain
// "tiff:XResolution", "tiff:YResolution" and "tiff:ResolutionUnit" properties. nullopt
// for any other chunk, and for one no reader can read (broken stream, no hex form).
std::optional<TextResult> retagged_text(const PngChunk& chunk, std::span<const std::uint8_t> data,
                                        std::size_t& budget) {
    const auto text = parse_png_text(chunk.type_name(), data);
    if (!text) return std::nullopt;
    const std::string_view keyword = text->keyword;
    const auto profile_type = raw_profile_type(keyword);
    const bool profile = profile_type && (*profile_type == "exif" || *profile_type == "APP1" || *profile_type == "xmp" ||
                                          *profile_type == "8bim");
    const bool xmp = keyword == "XML:com.adobe.xmp";
    // ImageMagick writes its image properties as text, "tiff:" ones and "exif:" ones alike.
    const auto property_name = [&](std::string_view name) {
        return keyword == "tiff:" + std::string(name) || keyword == "exif:" + std::string(name);
    };
    const bool unit_property = property_name("ResolutionUnit");
    const bool property = unit_property || property_name("XResolution") || property_name("YResolution");
    if (!profile && !xmp && !property) return std::nullopt;

    const auto value = png_text_value_in_budget(*text, data, budget);
    if (const auto* refusal = std::get_if<TextRefusal>(&value)) {
        switch (*refusal) {
            case TextRefusal::Damaged: return std::nullopt;
            case TextRefusal::TooLarge: return TextResult(StructureError::TextTooLarge);
            case TextRefusal::TooMany: return TextResult(StructureError::TextsTooLarge);
        }
    }
    const std::string& old_text = std::get<std::string>(value);
    std::string new_text;
    if (property) {
        // In centimetres, as the XMP of a PNG says it (see XmpUnit).
        new_text = unit_property ? "3" : "11811/100";
    } else if (xmp) {
        new_text = retag_xmp(old_text, XmpUnit::Centimetre);
    } else {
        const auto decoded = decode_raw_profile(old_text);
        if (!decoded) return std::nullopt;
        const auto retagged = retagged_profile(*profile_type, decoded->bytes);
        if (const auto* error = std::get_if<StructureError>(&retagged)) return TextResult(*error);
        new_text = encode_raw_profile(decoded->name, std::get<std::vector<std::uint8_t>>(retagged));
    }
    auto out = png_text_with_value(*text, data, new_text);
    if (out.size() > max_png_length) return TextResult(StructureError::TextTooLarge);
    return TextResult(std::move(out));
}

}  // namespace

RetagPieces retag_png_to_300dpi_in_pieces(std::span<const std::uint8_t> bytes) {
    const auto walked = walk_png_chunks(bytes);
    if (const auto* error = std::get_if<StructureError>(&walked)) {
        return *error;
    }
    const auto& chunks = std::get<std::vector<PngChunk>>(walked);
    const auto first_idat = std::find_if(chunks.begin(), chunks.end(),
                                         [](const PngChunk& c) { return c.is("IDAT"); });
    const bool phys_before_idat = std::any_of(chunks.begin(), first_idat,
                                              [](const PngChunk& c) { return c.is("pHYs"); });

    RetaggedFile file(bytes);
    file.keep(bytes.first(8));  // the signature
    std::size_t text_budget = max_inflated_texts;
    std::vector<std::uint8_t>& out = file.made();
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
            if (const auto* error = std::get_if<StructureError>(&tiff)) {
                return *error;
            }
            std::vector<std::uint8_t> data(prefixed ? exif_prefix.begin() : exif_prefix.end(), exif_prefix.end());
            const auto& retagged = std::get<std::vector<std::uint8_t>>(tiff);
            data.insert(data.end(), retagged.begin(), retagged.end());
            if (data.size() > max_png_length) {
                return StructureError::MetadataTooLarge;
            }
            append_png_chunk(out, "eXIf", data);
        } else if (const auto text = is_text(c) && png_crc_matches(bytes, c) ? retagged_text(c, c.data(bytes), text_budget)
                                                                       : std::nullopt) {
            if (const auto* error = std::get_if<StructureError>(&*text)) {
                return *error;
            }
            append_png_chunk(out, c.type_name(), std::get<std::vector<std::uint8_t>>(*text));
        } else {
            file.keep(c.bytes(bytes));
        }
        if (it == chunks.begin() && !phys_before_idat) {
            append_phys(out);  // right after IHDR
            phys_written = true;
        }
    }
    file.keep(bytes.subspan(chunks.back().end()));  // whatever follows IEND
    return file;
}

RetagResult retag_png_to_300dpi(std::span<const std::uint8_t> bytes) { return joined(retag_png_to_300dpi_in_pieces(bytes)); }

}  // namespace korvane
