#include "core/retag/extended_xmp_retag.hpp"

#include <algorithm>
#include <map>
#include <string_view>

#include "core/formats/byte_order.hpp"
#include "core/formats/xmp_properties.hpp"
#include "core/io/md5.hpp"
#include "core/retag/xmp_retag.hpp"

namespace korvane {
namespace {

constexpr std::size_t guid_size = 32;
constexpr std::size_t part_header = guid_size + 4 + 4;  // GUID, full length, offset
// A segment's payload holds at most 65533 bytes, the signature and the part's header.
constexpr std::size_t max_part = 0xFFFF - 2 - 35 - part_header;
constexpr std::string_view xmp_note_namespace = "http://ns.adobe.com/xmp/note/";

std::string_view text_of(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// What no reader could show, written as a resolution property: cheaper to look for than
// to parse, and never missed, since every such property's name holds it.
bool mentions_resolution(std::span<const std::uint8_t> bytes) {
    return text_of(bytes).find("Resolution") != std::string_view::npos;
}

struct Part {
    std::size_t index = 0;  // among the payloads given
    std::uint32_t full_length = 0;
    std::uint32_t offset = 0;
    std::span<const std::uint8_t> data;
};

// The parts of one GUID joined in the order of their offsets; nullopt where they do not
// tile [0, full length) exactly.
std::optional<std::string> joined(std::vector<Part> parts) {
    std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.offset < b.offset; });
    std::string packet;
    for (const Part& p : parts) {
        if (p.full_length != parts.front().full_length || p.offset != packet.size()) return std::nullopt;
        packet.append(text_of(p.data));
    }
    if (packet.size() != parts.front().full_length) return std::nullopt;
    return packet;
}

std::vector<ExtendedXmpRetag::Payload> parts_of(std::string_view packet, const std::string& guid) {
    std::vector<ExtendedXmpRetag::Payload> out;
    for (std::size_t at = 0; at < packet.size(); at += max_part) {
        const auto data = packet.substr(at, std::min(max_part, packet.size() - at));
        ExtendedXmpRetag::Payload payload(guid.begin(), guid.end());
        put_u32(payload, static_cast<std::uint32_t>(packet.size()), ByteOrder::Big);
        put_u32(payload, static_cast<std::uint32_t>(at), ByteOrder::Big);
        payload.insert(payload.end(), data.begin(), data.end());
        out.push_back(std::move(payload));
    }
    return out;
}

}  // namespace

std::variant<ExtendedXmpRetag, StructureError> retag_extended_xmp(const std::vector<std::span<const std::uint8_t>>& payloads) {
    ExtendedXmpRetag retag;
    retag.in_place_of.resize(payloads.size());
    std::map<std::string, std::vector<Part>> by_guid;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        const auto payload = payloads[i];
        if (payload.size() < part_header) {
            if (mentions_resolution(payload)) return StructureError::ExtendedXmpNotWhole;
            continue;
        }
        by_guid[std::string(text_of(payload.first(guid_size)))].push_back(
            {i, *get_u32(payload, guid_size, ByteOrder::Big), *get_u32(payload, guid_size + 4, ByteOrder::Big),
             payload.subspan(part_header)});
    }
    for (const auto& [guid, parts] : by_guid) {
        const auto packet = joined(parts);
        if (!packet) {
            for (const Part& p : parts) {
                if (mentions_resolution(p.data)) return StructureError::ExtendedXmpNotWhole;
            }
            continue;
        }
        const std::string rewritten = retag_xmp(*packet);
        if (rewritten == *packet) continue;
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(rewritten.data()), rewritten.size());
        const std::string new_guid = md5_hex(bytes);
        // The first part in the file takes the whole packet; the others go.
        const std::size_t first = std::min_element(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
                                      return a.index < b.index;
                                  })->index;
        for (const Part& p : parts) retag.in_place_of[p.index].emplace();
        retag.in_place_of[first] = parts_of(rewritten, new_guid);
        retag.renamed.emplace_back(guid, new_guid);
    }
    return retag;
}

std::string with_extended_xmp_renamed(std::string packet, const ExtendedXmpRetag& retag) {
    if (retag.renamed.empty()) return packet;
    for (const std::string& prefix : xmp_prefixes(packet, xmp_note_namespace, "xmpNote")) {
        const auto values = xmp_property_values(packet, prefix + ":HasExtendedXMP");
        // Back to front, so that the places found stay where they are (a GUID keeps its length).
        for (auto v = values.rbegin(); v != values.rend(); ++v) {
            const std::string_view named = std::string_view(packet).substr(v->begin, v->end - v->begin);
            for (const auto& [from, to] : retag.renamed) {
                if (named == from) {
                    packet.replace(v->begin, v->end - v->begin, to);
                    break;
                }
            }
        }
    }
    return packet;
}

}  // namespace korvane
