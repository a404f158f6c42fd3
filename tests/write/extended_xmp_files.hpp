#pragma once
// JPEGs whose XMP goes on in extension segments, and a reader of them written apart from
// the engine's, for the tests of the extended XMP's rewrite.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/formats/byte_order.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane::test {

inline constexpr std::string_view xmp_signature{"http://ns.adobe.com/xap/1.0/\0", 29};
inline constexpr std::string_view extension_signature{"http://ns.adobe.com/xmp/extension/\0", 35};

// A main packet that names its extended packet's GUID.
inline std::string main_packet_naming(std::string_view guid) {
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' xmlns:xmpNote='http://ns.adobe.com/xmp/note/' xmpNote:HasExtendedXMP='" +
           std::string(guid) + "'/></rdf:RDF></x:xmpmeta>";
}

// An extended packet holding the TIFF resolution at `dpi` (none where 0) and `padding`
// bytes of a description (an extended packet is one too large for a segment: a
// thumbnail, a history).
inline std::string extended_packet(int dpi, std::size_t padding) {
    const std::string r = std::to_string(dpi) + "/1";
    const std::string resolution =
        dpi == 0 ? "" : " tiff:XResolution='" + r + "' tiff:YResolution='" + r + "' tiff:ResolutionUnit='2'";
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
           "xmlns:tiff='http://ns.adobe.com/tiff/1.0/'" + resolution +
           "><dc:description><rdf:Alt><rdf:li xml:lang='x-default'>" + std::string(padding, 'x') +
           "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>";
}

// An extension segment's payload: signature, GUID, full length, offset, the part.
inline Bytes extension_part(std::string_view guid, std::uint32_t full_length, std::uint32_t offset, std::string_view data) {
    Bytes p = bytes_of(extension_signature);
    append(p, guid);
    put_u32(p, full_length, ByteOrder::Big);
    put_u32(p, offset, ByteOrder::Big);
    append(p, data);
    return p;
}

// A decodable JPEG at 72 DPI with the main packet and then `parts` as APP1 segments.
inline Bytes jpeg_with_extended_xmp(const std::string& main, const std::vector<Bytes>& parts) {
    JpegBuilder b;
    b.jfif(1, 72, 72).segment(0xE1, concat(bytes_of(xmp_signature), bytes_of(main)));
    for (const Bytes& part : parts) b.segment(0xE1, part);
    return b.sof(16, 8).decodable_scan().eoi().build();
}

// What a JPEG's XMP segments hold: the main packet, and per GUID the parts joined by their
// offsets, or nullopt where they do not join (a gap, an overlap, another full length).
struct ExtendedXmpRead {
    std::string main;
    std::map<std::string, std::optional<std::string>> extended;
    std::size_t extension_segments = 0;
};

inline ExtendedXmpRead read_extended_xmp(const Bytes& jpeg) {
    ExtendedXmpRead read;
    std::map<std::string, std::map<std::uint32_t, std::string>> parts;
    std::map<std::string, std::uint32_t> lengths;
    std::map<std::string, bool> broken;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        const std::string payload(jpeg.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                  jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        if (jpeg[at + 1] == 0xE1 && payload.starts_with(xmp_signature)) read.main = payload.substr(xmp_signature.size());
        if (jpeg[at + 1] == 0xE1 && payload.starts_with(extension_signature)) {
            ++read.extension_segments;
            const std::string body = payload.substr(extension_signature.size());
            if (body.size() < 40) {  // no part's header: no reader takes it
                at += 2 + length;
                continue;
            }
            const std::string guid = body.substr(0, 32);
            const auto number = [&](std::size_t i) {
                return std::uint32_t{static_cast<std::uint8_t>(body[i])} << 24 |
                       std::uint32_t{static_cast<std::uint8_t>(body[i + 1])} << 16 |
                       std::uint32_t{static_cast<std::uint8_t>(body[i + 2])} << 8 | static_cast<std::uint8_t>(body[i + 3]);
            };
            if (lengths.count(guid) && lengths[guid] != number(32)) broken[guid] = true;
            lengths[guid] = number(32);
            if (!parts[guid].emplace(number(36), body.substr(40)).second) broken[guid] = true;
        }
        at += 2 + length;
    }
    for (const auto& [guid, by_offset] : parts) {
        std::string packet;
        for (const auto& [offset, data] : by_offset) {
            if (offset != packet.size()) broken[guid] = true;
            packet += data;
        }
        if (packet.size() != lengths[guid]) broken[guid] = true;
        read.extended[guid] = broken[guid] ? std::nullopt : std::optional<std::string>(packet);
    }
    return read;
}

}  // namespace korvane::test
