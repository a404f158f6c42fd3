#include "core/retag/exif_retag.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <utility>

#include "core/formats/byte_order.hpp"
#include "core/formats/tiff_ifd.hpp"

namespace korvane {
namespace {

constexpr std::uint16_t unit_inch = 2;
constexpr std::uint32_t dpi_300 = 300;
constexpr std::array<std::uint16_t, 3> resolution_tags{tiff_tag::XResolution, tiff_tag::YResolution,
                                                       tiff_tag::ResolutionUnit};

bool is_resolution_tag(std::uint16_t tag) {
    return std::find(resolution_tags.begin(), resolution_tags.end(), tag) != resolution_tags.end();
}

// The type an entry says 300 (an axis) or inch (the unit) in: its own where that holds the
// value, as readers show it in the type it has; a SHORT for a BYTE or SBYTE axis, too
// narrow for 300; a RATIONAL for a missing axis or one of no numeric type, a SHORT for
// such a unit (`e` nullptr: the entry is missing).
std::uint16_t type_for(std::uint16_t tag, const IfdEntry* e) {
    namespace t = tiff_type;
    const std::uint16_t type = e != nullptr ? e->type : 0;
    if (tag == tiff_tag::ResolutionUnit) {
        const bool integer = type == t::Byte || type == t::SByte || type == t::Short || type == t::SShort ||
                             type == t::Long || type == t::SLong;
        return integer ? type : t::Short;
    }
    switch (type) {
        case t::Short:
        case t::SShort:
        case t::Long:
        case t::SLong:
        case t::Float:
        case t::Rational:
        case t::SRational:
        case t::Double: return type;
        case t::Byte:
        case t::SByte: return t::Short;
        default: return t::Rational;
    }
}

// The value `tag` gets in `type` when it fits in the entry's four bytes, as ifd_entry()
// takes it; nullopt for the eight-byte types.
std::optional<std::uint32_t> inline_value(std::uint16_t tag, std::uint16_t type) {
    const std::uint32_t v = tag == tiff_tag::ResolutionUnit ? unit_inch : dpi_300;
    if (type == tiff_type::Float) return std::bit_cast<std::uint32_t>(static_cast<float>(v));
    if (tiff_type_size(type) <= 4) return v;
    return std::nullopt;
}

// The eight bytes of 300 in `type` (RATIONAL or SRATIONAL 300/1, DOUBLE 300.0).
std::vector<std::uint8_t> wide_value(std::uint16_t type, ByteOrder order) {
    std::vector<std::uint8_t> b;
    if (type == tiff_type::Double) {
        const auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(dpi_300));
        const auto high = static_cast<std::uint32_t>(bits >> 32), low = static_cast<std::uint32_t>(bits);
        put_u32(b, order == ByteOrder::Big ? high : low, order);
        put_u32(b, order == ByteOrder::Big ? low : high, order);
    } else {
        put_u32(b, dpi_300, order);
        put_u32(b, 1, order);
    }
    return b;
}

// The byte ranges a written value must stay out of: the header and the directories
// (IFD0 and IFD1) whose entries the retag reads and copies.
struct Structure {
    std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, 8}};  // [begin, end)

    void add(const Ifd& dir) { ranges.emplace_back(dir.position, dir.next_position + 4); }
    bool overlaps(std::size_t begin, std::size_t end) const {
        return std::any_of(ranges.begin(), ranges.end(),
                           [&](const auto& r) { return begin < r.second && end > r.first; });
    }
    // The same, but the directory that holds the bytes does not count: a value written into
    // its own entry is part of that directory, yet must not change any other one that a
    // crafted file lets overlap it.
    bool overlaps_other_than(std::size_t begin, std::size_t end, const Ifd& own) const {
        const std::pair<std::size_t, std::size_t> own_range{own.position, own.next_position + 4};
        return std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) {
            return r != own_range && begin < r.second && end > r.first;
        });
    }
};

// Whether one entry can take its value where it stands: a single value of a type that holds
// it (a BYTE or SBYTE axis becomes a SHORT in its own entry), without the write reaching any
// part of the structure but its own entry.
bool takes_value(const Structure& structure, const Ifd& dir, const IfdEntry& e) {
    const std::uint16_t type = type_for(e.tag, &e);
    const bool widened = type != e.type && (e.type == tiff_type::Byte || e.type == tiff_type::SByte);
    if (e.count != 1 || !e.value_fits || (type != e.type && !widened)) {
        return false;
    }
    if (inline_value(e.tag, type)) {
        return !structure.overlaps_other_than(e.position, e.position + 12, dir);
    }
    return !structure.overlaps(e.value_position, e.value_position + 8);
}

void write_value(std::span<std::uint8_t> out, const IfdEntry& e, ByteOrder order) {
    const std::uint16_t type = type_for(e.tag, &e);
    if (const auto value = inline_value(e.tag, type)) {
        // The type (changed where it was too narrow) and the value; the count stays 1.
        const IfdEntryBytes entry = ifd_entry(e.tag, type, *value, order);
        std::copy(entry.bytes.begin() + 2, entry.bytes.begin() + 4, out.begin() + static_cast<std::ptrdiff_t>(e.position + 2));
        std::copy(entry.bytes.begin() + 8, entry.bytes.begin() + 12, out.begin() + static_cast<std::ptrdiff_t>(e.position + 8));
    } else {
        const auto bytes = wide_value(type, order);
        std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(e.value_position));
    }
}

// Whether the eight-byte values of XResolution and YResolution in `dir` overlap without
// being the same eight bytes of the same type: written one after the other, the second
// would cut into the first.
bool wide_values_collide(const Ifd& dir) {
    std::vector<const IfdEntry*> wide;
    for (const IfdEntry& e : dir.entries)
        if ((e.tag == tiff_tag::XResolution || e.tag == tiff_tag::YResolution) && e.value_fits && !e.value_inline())
            wide.push_back(&e);
    for (std::size_t a = 0; a < wide.size(); ++a)
        for (std::size_t b = a + 1; b < wide.size(); ++b) {
            const std::size_t pa = wide[a]->value_position, pb = wide[b]->value_position;
            const bool same = pa == pb && wide[a]->type == wide[b]->type;
            if (!same && pa < pb + 8 && pb < pa + 8) return true;
        }
    return false;
}

// Whether `dir` holds all three resolution entries, each able to take its value.
bool can_patch_in_place(const Structure& structure, const Ifd& dir) {
    if (wide_values_collide(dir)) {
        return false;
    }
    std::array<bool, 3> present{};
    for (const IfdEntry& e : dir.entries) {
        if (!is_resolution_tag(e.tag)) {
            continue;
        }
        if (!takes_value(structure, dir, e)) {
            return false;
        }
        present[e.tag == tiff_tag::XResolution ? 0 : e.tag == tiff_tag::YResolution ? 1 : 2] = true;
    }
    return present[0] && present[1] && present[2];
}

// Writes the value into every resolution entry of `dir` that can take it; colliding
// eight-byte values are left as they are.
void patch_directory(std::span<std::uint8_t> out, const Structure& structure, const Ifd& dir, ByteOrder order) {
    const bool collide = wide_values_collide(dir);
    for (const IfdEntry& e : dir.entries) {
        if (!is_resolution_tag(e.tag) || (collide && !inline_value(e.tag, type_for(e.tag, &e)))) {
            continue;
        }
        if (takes_value(structure, dir, e)) {
            write_value(out, e, order);
        }
    }
}

// Appends, at the end of `out` (an even offset), a directory of `entries` in which the
// three resolution entries say 300 per inch, each in the type type_for() gives for the
// entry of its tag in `old` (nullptr: none), in place of that entry or where ascending order
// puts it; the eight-byte values follow the directory. Returns the directory's offset.
std::variant<std::uint32_t, StructureError> append_resolution_directory(std::vector<std::uint8_t>& out,
                                                                    std::vector<IfdEntryBytes> entries,
                                                                    const Ifd* old, std::uint32_t next,
                                                                    ByteOrder order) {
    const auto type_of = [&](std::uint16_t tag) { return type_for(tag, old != nullptr ? old->find(tag) : nullptr); };
    for (const std::uint16_t tag : resolution_tags) {
        put_ifd_entry(entries, ifd_entry(tag, type_of(tag), 0, order));  // the count first, the values below
    }
    const std::size_t at = out.size();
    const std::size_t values_at = at + 2 + 12 * entries.size() + 4;
    if (entries.size() > 0xFFFF || values_at + 16 > 0xFFFFFFFFU) {
        return StructureError::MetadataTooLarge;
    }
    std::vector<std::uint8_t> values;
    for (const std::uint16_t tag : resolution_tags) {
        const std::uint16_t type = type_of(tag);
        if (const auto value = inline_value(tag, type)) {
            put_ifd_entry(entries, ifd_entry(tag, type, *value, order));
        } else {
            put_ifd_entry(entries, ifd_entry(tag, type, static_cast<std::uint32_t>(values_at + values.size()), order));
            const auto bytes = wide_value(type, order);
            values.insert(values.end(), bytes.begin(), bytes.end());
        }
    }
    append_ifd(out, entries, next, order);
    out.insert(out.end(), values.begin(), values.end());
    return static_cast<std::uint32_t>(at);
}

// Appends a copy of IFD0 whose resolution entries are new ones and points the header at
// it. Nothing that existed moves, so every offset stored anywhere stays right, and the
// entries keep their order.
std::variant<std::vector<std::uint8_t>, StructureError> append_directory(std::vector<std::uint8_t> out,
                                                                     const Ifd& old, ByteOrder order) {
    std::vector<IfdEntryBytes> entries;
    for (const IfdEntry& e : old.entries) {
        // A second entry of a resolution tag would still say the old value to a reader
        // that takes the last one.
        const bool repeated = is_resolution_tag(e.tag) && std::any_of(entries.begin(), entries.end(),
                                                                      [&](const IfdEntryBytes& b) { return b.tag == e.tag; });
        if (!repeated) entries.push_back(ifd_entry_bytes(out, e));
    }
    if (out.size() % 2 != 0) {
        out.push_back(0);  // directories start on a word boundary
    }
    const auto at = append_resolution_directory(out, std::move(entries), &old,
                                                static_cast<std::uint32_t>(old.next), order);  // classic: 32 bits
    if (const auto* error = std::get_if<StructureError>(&at)) {
        return *error;
    }
    set_u32(out, 4, std::get<std::uint32_t>(at), order);
    return out;
}

}  // namespace

std::variant<std::vector<std::uint8_t>, StructureError> retag_exif_tiff(std::span<const std::uint8_t> tiff) {
    const auto data = TiffData::open(tiff);
    if (!data) {
        return StructureError::Damaged;
    }
    const auto read_ifd0 = data->ifd(data->first_ifd());
    const Ifd* ifd0 = std::get_if<Ifd>(&read_ifd0);
    if (ifd0 == nullptr) {
        return StructureError::Damaged;
    }
    std::vector<std::uint8_t> out(tiff.begin(), tiff.end());
    Structure structure;
    structure.add(*ifd0);
    // The thumbnail's directory says what its own pixels are for; it is patched where it
    // can take the values, so that no reader finds an old figure there. One that overlaps
    // IFD0 is a crafted file's, and is left alone.
    std::optional<Ifd> ifd1;
    if (ifd0->next != 0) {
        auto read_ifd1 = data->ifd(ifd0->next);
        if (Ifd* found = std::get_if<Ifd>(&read_ifd1);
            found && !structure.overlaps(found->position, found->next_position + 4)) {
            ifd1 = std::move(*found);
            structure.add(*ifd1);
        }
    }
    // The header reader walks the whole chain: a value written over any directory of it,
    // even an IFD1 left alone above, would break the chain, and with it the file.
    if (const auto chain = data->chain(); const auto* ifds = std::get_if<std::vector<Ifd>>(&chain)) {
        for (std::size_t i = 1; i < ifds->size(); ++i) {
            structure.add((*ifds)[i]);
        }
    }
    if (ifd1) {
        patch_directory(out, structure, *ifd1, data->order());
    }
    if (can_patch_in_place(structure, *ifd0)) {
        patch_directory(out, structure, *ifd0, data->order());
        return out;
    }
    return append_directory(std::move(out), *ifd0, data->order());
}

std::vector<std::uint8_t> minimal_exif_tiff() {
    constexpr ByteOrder order = ByteOrder::Big;
    std::vector<std::uint8_t> out;
    append_tiff_header(out, order, 8);  // IFD0 right after the header, no IFD1
    append_resolution_directory(out, {}, nullptr, 0, order);
    return out;
}

}  // namespace korvane
