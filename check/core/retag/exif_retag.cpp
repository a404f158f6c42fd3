#include "check/core/retag/exif_retag.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "check/core/formats/byte_order.hpp"
#include "check/core/formats/tiff_ifd.hpp"

namespace korvane {
namespace {

constexpr std::uint16_t unit_inch = 2;

bool is_resolution_tag(std::uint16_t tag) {
    return tag == tiff_tag::XResolution || tag == tiff_tag::YResolution || tag == tiff_tag::ResolutionUnit;
}

// The byte ranges a written rational must stay out of: the header and the directories
// (IFD0 and IFD1) whose entries the retag reads and copies.
struct Structure {
    std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, 8}};  // [begin, end)

    void add(const Ifd& dir) { ranges.emplace_back(dir.position, dir.next_position + 4); }
    bool overlaps(std::size_t begin, std::size_t end) const {
        return std::any_of(ranges.begin(), ranges.end(),
                           [&](const auto& r) { return begin < r.second && end > r.first; });
    }
    // The same, but the directory that holds the bytes does not count: a unit written into
    // its own entry is part of that directory, yet must not change any other one that a
    // crafted file lets overlap it.
    bool overlaps_other_than(std::size_t begin, std::size_t end, const Ifd& own) const {
        const std::pair<std::size_t, std::size_t> own_range{own.position, own.next_position + 4};
        return std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) {
            return r != own_range && begin < r.second && end > r.first;
        });
    }
};

// Whether one entry can take 300/1 or unit 2 where it stands, without its rational
// overwriting any part of the structure.
bool takes_value(const Structure& structure, const Ifd& dir, const IfdEntry& e) {
    if (e.tag == tiff_tag::ResolutionUnit) {
        return (e.type == tiff_type::Short || e.type == tiff_type::Long) && e.count == 1 &&
               !structure.overlaps_other_than(e.position + 8, e.position + 12, dir);
    }
    // Only a RATIONAL is read as a resolution (see ifd_resolution); an SRATIONAL given 300/1
    // would still declare nothing, so such an IFD0 is appended anew with RATIONALs.
    if (e.type != tiff_type::Rational || e.count != 1 || !e.value_fits) {
        return false;
    }
    return !structure.overlaps(e.value_position, e.value_position + 8);
}

void write_value(std::span<std::uint8_t> out, const IfdEntry& e, ByteOrder order) {
    if (e.tag != tiff_tag::ResolutionUnit) {
        set_u32(out, e.value_position, 300, order);
        set_u32(out, e.value_position + 4, 1, order);
    } else if (e.type == tiff_type::Short) {
        set_u16(out, e.position + 8, unit_inch, order);
        set_u16(out, e.position + 10, 0, order);
    } else {
        set_u32(out, e.position + 8, unit_inch, order);
    }
}

// Whether the XResolution and YResolution values of `dir` overlap without being the
// same eight bytes: written one after the other, the second would cut into the first.
bool rationals_collide(const Ifd& dir) {
    std::vector<std::size_t> starts;
    for (const IfdEntry& e : dir.entries)
        if ((e.tag == tiff_tag::XResolution || e.tag == tiff_tag::YResolution) && e.value_fits)
            starts.push_back(e.value_position);
    for (std::size_t a = 0; a < starts.size(); ++a)
        for (std::size_t b = a + 1; b < starts.size(); ++b)
            if (starts[a] != starts[b] && starts[a] < starts[b] + 8 && starts[b] < starts[a] + 8) return true;
    return false;
}

// Whether `dir` holds all three resolution entries, each able to take its value.
bool can_patch_in_place(const Structure& structure, const Ifd& dir) {
    if (rationals_collide(dir)) {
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
// rationals are left as they are.
void patch_directory(std::span<std::uint8_t> out, const Structure& structure, const Ifd& dir, ByteOrder order) {
    const bool collide = rationals_collide(dir);
    for (const IfdEntry& e : dir.entries) {
        if (collide && e.tag != tiff_tag::ResolutionUnit) {
            continue;
        }
        if (is_resolution_tag(e.tag) && takes_value(structure, dir, e)) {
            write_value(out, e, order);
        }
    }
}

// XResolution and YResolution pointing to two rationals at `rationals`, and ResolutionUnit
// inch, each in place of the entry of its tag or where ascending order puts it.
void put_resolution_entries(std::vector<IfdEntryBytes>& entries, std::uint32_t rationals, ByteOrder order) {
    put_ifd_entry(entries, ifd_entry(tiff_tag::XResolution, tiff_type::Rational, rationals, order));
    put_ifd_entry(entries, ifd_entry(tiff_tag::YResolution, tiff_type::Rational, rationals + 8, order));
    put_ifd_entry(entries, ifd_entry(tiff_tag::ResolutionUnit, tiff_type::Short, unit_inch, order));
}

// 300/1 for each axis, the values append_resolution_entries() points to.
void append_300_rationals(std::vector<std::uint8_t>& out, ByteOrder order) {
    for (int axis = 0; axis < 2; ++axis) {
        put_u32(out, 300, order);
        put_u32(out, 1, order);
    }
}

// Appends a copy of IFD0 whose resolution entries are new ones (whose rationals follow the
// directory) and points the header at it. Nothing that existed moves, so every offset
// stored anywhere stays right, and the entries keep their order.
std::variant<std::vector<std::uint8_t>, RetagError> append_directory(std::vector<std::uint8_t> out,
                                                                     const Ifd& old, ByteOrder order) {
    std::vector<IfdEntryBytes> entries;
    for (const IfdEntry& e : old.entries) {
        // A second entry of a resolution tag would still say the old value to a reader
        // that takes the last one.
        const bool repeated = is_resolution_tag(e.tag) && std::any_of(entries.begin(), entries.end(),
                                                                      [&](const IfdEntryBytes& b) { return b.tag == e.tag; });
        if (!repeated) entries.push_back(ifd_entry_bytes(out, e));
    }
    put_resolution_entries(entries, 0, order);  // the count first, the rationals' place below
    if (entries.size() > 0xFFFF) {
        return RetagError::MetadataTooLarge;
    }
    if (out.size() % 2 != 0) {
        out.push_back(0);  // directories start on a word boundary
    }
    const std::size_t new_offset = out.size();
    const std::size_t rationals = new_offset + 2 + 12 * entries.size() + 4;
    if (rationals + 16 > 0xFFFFFFFFU) {
        return RetagError::MetadataTooLarge;
    }
    put_resolution_entries(entries, static_cast<std::uint32_t>(rationals), order);
    append_ifd(out, entries, static_cast<std::uint32_t>(old.next), order);  // classic: 32 bits
    append_300_rationals(out, order);
    set_u32(out, 4, static_cast<std::uint32_t>(new_offset), order);
    return out;
}

}  // namespace

std::variant<std::vector<std::uint8_t>, RetagError> retag_exif_tiff(std::span<const std::uint8_t> tiff) {
    const auto data = TiffData::open(tiff);
    if (!data) {
        return RetagError::Damaged;
    }
    const auto read_ifd0 = data->ifd(data->first_ifd());
    const Ifd* ifd0 = std::get_if<Ifd>(&read_ifd0);
    if (ifd0 == nullptr) {
        return RetagError::Damaged;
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
    // The header reader walks the whole chain: a rational written over any directory of
    // it, even an IFD1 left alone above, would break the chain, and with it the file.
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
    append_tiff_header(out, order, 8);  // IFD0 right after the header
    std::vector<IfdEntryBytes> entries;
    put_resolution_entries(entries, 8 + 2 + 3 * 12 + 4, order);
    append_ifd(out, entries, 0, order);  // no IFD1
    append_300_rationals(out, order);
    return out;
}

}  // namespace korvane
