// jpeg_profile_segments() and png_profile_chunks(): the profiles in each target's places.

#include <string>
#include <string_view>

#include "core/conversion/comment_text.hpp"
#include "core/conversion/profiles.hpp"
#include "core/formats/byte_order.hpp"
#include "core/formats/photoshop_resources.hpp"
#include "core/formats/png_text.hpp"
#include "core/formats/zlib_stream.hpp"
#include "core/retag/exif_retag.hpp"
#include "core/retag/extended_xmp_retag.hpp"
#include "core/retag/photoshop_retag.hpp"
#include "core/retag/xmp_retag.hpp"

namespace korvane {
namespace {

using namespace std::string_view_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t max_segment_payload = 0xFFFF - 2;
constexpr std::size_t max_icc_chunk = max_segment_payload - 14;  // "ICC_PROFILE\0", number, count
constexpr std::size_t max_icc_chunks = 255;

void append(Bytes& out, std::string_view text) {
    for (const char c : text) out.push_back(static_cast<std::uint8_t>(c));
}
void append(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

Bytes with_prefix(std::string_view prefix, std::span<const std::uint8_t> bytes) {
    Bytes out;
    out.reserve(prefix.size() + bytes.size());
    append(out, prefix);
    append(out, bytes);
    return out;
}

std::variant<Bytes, ConversionError> exif_saying_300(const Bytes& tiff) {
    auto retagged = retag_exif_tiff(tiff);
    if (std::holds_alternative<StructureError>(retagged)) return ConversionError::ExifDamaged;
    return std::get<Bytes>(std::move(retagged));
}

std::string xmp_saying_300(const Bytes& packet, XmpUnit unit) {
    return retag_xmp({reinterpret_cast<const char*>(packet.data()), packet.size()}, unit);
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One image resource block: signature, id, an empty name padded to two bytes, the size,
// the data padded to an even length.
void append_resource(Bytes& out, std::uint16_t id, std::span<const std::uint8_t> data) {
    append(out, "8BIM"sv);
    put_u16(out, id, ByteOrder::Big);
    out.push_back(0);
    out.push_back(0);
    put_u32(out, static_cast<std::uint32_t>(data.size()), ByteOrder::Big);
    append(out, data);
    if (data.size() % 2 != 0) out.push_back(0);
}

// The Photoshop resources to write: the source's whole, their resolution block saying 300,
// with the IPTC as a resource of its own where they hold none (or only the IPTC, where
// the source had no resources); nullopt when there is neither.
std::optional<Bytes> photoshop_saying_300(const Profiles& profiles) {
    if (!profiles.photoshop && !profiles.iptc) return std::nullopt;
    Bytes list = profiles.photoshop.value_or(Bytes{});
    retag_photoshop_resources(list);
    if (profiles.iptc && !find_photoshop_resource(list, photoshop_id::IptcNaa)) {
        append_resource(list, photoshop_id::IptcNaa, *profiles.iptc);
    }
    return list;
}

// Whether `text` is UTF-8 with at least one character beyond ASCII (and so no Latin-1
// text a tEXt chunk could hold as it is).
bool utf8_beyond_ascii(std::span<const std::uint8_t> text) {
    bool beyond = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::uint8_t b = text[i];
        const std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((text[i + k] & 0xC0) != 0x80) return false;
        }
        beyond = beyond || length > 1;
        i += length;
    }
    return beyond;
}

}  // namespace

std::variant<std::vector<JpegProfileSegment>, ConversionError> jpeg_profile_segments(const Profiles& profiles) {
    std::vector<JpegProfileSegment> segments;
    if (profiles.exif) {
        auto tiff = exif_saying_300(*profiles.exif);
        if (const auto* error = std::get_if<ConversionError>(&tiff)) return *error;
        Bytes payload = with_prefix("Exif\0\0"sv, std::get<Bytes>(tiff));
        if (payload.size() > max_segment_payload) return ConversionError::MetadataTooLarge;
        segments.push_back({0xE1, std::move(payload)});
    }
    if (profiles.xmp) {
        const auto extended =
            retag_extended_xmp(std::vector<std::span<const std::uint8_t>>(profiles.xmp_extension.begin(), profiles.xmp_extension.end()));
        if (std::holds_alternative<StructureError>(extended)) return ConversionError::ExtendedXmpNotWhole;
        const ExtendedXmpRetag& extension = std::get<ExtendedXmpRetag>(extended);
        const std::string packet = with_extended_xmp_renamed(xmp_saying_300(*profiles.xmp, XmpUnit::Inch), extension);
        Bytes payload = with_prefix("http://ns.adobe.com/xap/1.0/\0"sv, bytes_of(packet));
        if (payload.size() > max_segment_payload) return ConversionError::XmpTooLargeForJpeg;
        segments.push_back({0xE1, std::move(payload)});
        for (std::size_t i = 0; i < profiles.xmp_extension.size(); ++i) {
            const auto& rewritten = extension.in_place_of[i];
            for (const Bytes& part : rewritten.value_or(std::vector<Bytes>{profiles.xmp_extension[i]})) {
                Bytes segment = with_prefix("http://ns.adobe.com/xmp/extension/\0"sv, part);
                if (segment.size() > max_segment_payload) return ConversionError::XmpTooLargeForJpeg;
                segments.push_back({0xE1, std::move(segment)});
            }
        }
    }
    if (profiles.icc) {
        const std::span<const std::uint8_t> icc = *profiles.icc;
        const std::size_t count = (icc.size() + max_icc_chunk - 1) / max_icc_chunk;
        if (count > max_icc_chunks) return ConversionError::IccTooLargeForJpeg;
        for (std::size_t i = 0; i < count; ++i) {
            const auto part = icc.subspan(i * max_icc_chunk, std::min(max_icc_chunk, icc.size() - i * max_icc_chunk));
            Bytes payload = with_prefix("ICC_PROFILE\0"sv, {});
            payload.push_back(static_cast<std::uint8_t>(i + 1));
            payload.push_back(static_cast<std::uint8_t>(count));
            append(payload, part);
            segments.push_back({0xE2, std::move(payload)});
        }
    }
    if (const auto resources = photoshop_saying_300(profiles)) {
        Bytes payload = with_prefix("Photoshop 3.0\0"sv, *resources);
        if (payload.size() > max_segment_payload) return ConversionError::IptcTooLargeForJpeg;
        segments.push_back({0xED, std::move(payload)});
    }
    // A comment longer than a segment goes on in the next, as readers join them.
    for (const Bytes& comment : profiles.comments) {
        const std::span<const std::uint8_t> text = comment;
        for (std::size_t at = 0; at < text.size(); at += max_segment_payload) {
            const auto part = text.subspan(at, std::min(max_segment_payload, text.size() - at));
            segments.push_back({0xFE, Bytes(part.begin(), part.end())});
        }
    }
    return segments;
}

std::variant<std::vector<PngProfileChunk>, ConversionError> png_profile_chunks(const Profiles& profiles) {
    // Each profile is at most max_inflated_profile bytes (read_profiles), so every chunk
    // stays far below PNG's 2^31 - 1.
    std::vector<PngProfileChunk> chunks;
    if (profiles.icc) {
        Bytes data = with_prefix("ICC profile\0\0"sv, deflate_bytes(*profiles.icc));
        chunks.push_back({{'i', 'C', 'C', 'P'}, std::move(data)});
    }
    if (profiles.exif) {
        auto tiff = exif_saying_300(*profiles.exif);
        if (const auto* error = std::get_if<ConversionError>(&tiff)) return *error;
        chunks.push_back({{'e', 'X', 'I', 'f'}, std::get<Bytes>(std::move(tiff))});
    }
    if (profiles.xmp) {
        if (!profiles.xmp_extension.empty()) return ConversionError::ExtendedXmpIntoPng;
        // Keyword, NUL, not compressed, method 0, no language, no translated keyword.
        Bytes data = with_prefix("XML:com.adobe.xmp\0\0\0\0\0"sv, bytes_of(xmp_saying_300(*profiles.xmp, XmpUnit::Centimetre)));
        chunks.push_back({{'i', 'T', 'X', 't'}, std::move(data)});
    }
    if (profiles.iptc) {
        // ImageMagick's bare records; what does not start as a record goes inside a
        // Photoshop resource, as ExifTool writes it, so that a reader tells the two apart.
        const Bytes& iptc = *profiles.iptc;
        Bytes wrapped;
        if (iptc.front() != 0x1C) {
            wrapped = with_prefix("8BIM\x04\x04\0\0"sv, {});
            put_u32(wrapped, static_cast<std::uint32_t>(iptc.size()), ByteOrder::Big);
            append(wrapped, iptc);
            if (iptc.size() % 2 != 0) wrapped.push_back(0);
        }
        const std::string text = encode_raw_profile("iptc", wrapped.empty() ? iptc : wrapped);
        Bytes data = with_prefix("Raw profile type iptc\0\0"sv, deflate_bytes(bytes_of(text)));
        chunks.push_back({{'z', 'T', 'X', 't'}, std::move(data)});
    }
    if (profiles.photoshop) {
        // ImageMagick's name and form for the resources whole; the IPTC among them also
        // stands in its own chunk above, where readers of PNG look for it.
        Bytes resources = *profiles.photoshop;
        retag_photoshop_resources(resources);
        const std::string text = encode_raw_profile("8bim", resources);
        Bytes data = with_prefix("Raw profile type 8bim\0\0"sv, deflate_bytes(bytes_of(text)));
        chunks.push_back({{'z', 'T', 'X', 't'}, std::move(data)});
    }
    // tEXt holds Latin-1 (a COM's bytes as most writers mean them); UTF-8 beyond ASCII
    // goes into iTXt, whose text is UTF-8.
    for (const Bytes& comment : profiles.comments) {
        const auto text = without_trailing_nuls(comment);
        if (utf8_beyond_ascii(text)) {
            chunks.push_back({{'i', 'T', 'X', 't'}, with_prefix("Comment\0\0\0\0\0"sv, text)});
        } else {
            chunks.push_back({{'t', 'E', 'X', 't'}, with_prefix("Comment\0"sv, text)});
        }
    }
    return chunks;
}

}  // namespace korvane
