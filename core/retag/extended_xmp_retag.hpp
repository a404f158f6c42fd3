#pragma once
// A JPEG's extended XMP (APP1 "http://ns.adobe.com/xmp/extension/\0" segments) with its
// resolution properties saying 300 DPI. A packet too large for one segment goes on in
// these, in parts of one extended packet, each part headed by the packet's GUID (the MD5
// of the whole extended packet, which the main packet names in xmpNote:HasExtendedXMP),
// its full length and the part's offset. A rewritten packet changes length and digest,
// so every part, the GUID and the main packet's reference change with it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/formats/structure_error.hpp"

namespace korvane {

struct ExtendedXmpRetag {
    using Payload = std::vector<std::uint8_t>;
    // One entry per payload given, in their order: nullopt where that segment stays as it
    // is; otherwise the payloads (each after the signature) to write in its place, none
    // where its packet is written whole at the place of its first part.
    std::vector<std::optional<std::vector<Payload>>> in_place_of;
    // The GUIDs of the packets rewritten: (old, new).
    std::vector<std::pair<std::string, std::string>> renamed;
};

// `payloads`: every extension segment's payload after the signature, in file order. The
// parts of one GUID are joined by their offsets (as ExifTool and Adobe's toolkit join
// them); a packet whose resolution properties already say 300, or that has none, stays
// as it is, segment for segment. One that changes is written again in parts of at most
// a segment each. Fails with ExtendedXmpNotWhole where parts that do not join into one
// packet (a part missing, overlapping, of another full length, or too short for its
// header) mention a resolution: they cannot be rewritten soundly, and left alone they
// would keep their 72.
std::variant<ExtendedXmpRetag, StructureError> retag_extended_xmp(const std::vector<std::span<const std::uint8_t>>& payloads);

// `packet` (a main XMP packet) with every xmpNote:HasExtendedXMP that names a GUID
// `retag` renamed naming the new one.
std::string with_extended_xmp_renamed(std::string packet, const ExtendedXmpRetag& retag);

}  // namespace korvane
