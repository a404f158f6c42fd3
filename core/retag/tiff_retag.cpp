#include "core/retag/tiff_retag.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/formats/byte_order.hpp"
#include "core/formats/tiff_ifd.hpp"
#include "core/retag/photoshop_retag.hpp"
#include "core/retag/xmp_retag.hpp"

namespace korvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t unit_inch = 2;
constexpr std::uint64_t classic_limit = 0xFFFFFFFFU;

struct Range {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;  // one past the last byte

    bool overlaps(const Range& other) const { return begin < other.end && other.begin < end; }
};

bool is_resolution(std::uint16_t tag) {
    return tag == tiff_tag::XResolution || tag == tiff_tag::YResolution || tag == tiff_tag::ResolutionUnit;
}

// A value the retag would write in place into the source's bytes.
struct Write {
    Range range;
    Bytes bytes;
    bool in_entry = false;  // it lies in its own directory's entry
    bool blocked = false;   // it would touch what another value, a directory or image data holds
};

// The new bytes of one resolution entry's value where it stands: 300/1, 300 or inch.
std::optional<Write> resolution_write(const TiffData& tiff, const IfdEntry& e) {
    if (e.count != 1 || !e.value_fits) return std::nullopt;
    const ByteOrder order = tiff.order();
    Bytes b;
    if (e.tag == tiff_tag::ResolutionUnit) {
        if (e.type == tiff_type::Short) put_u16(b, unit_inch, order);
        else if (e.type == tiff_type::Long) put_u32(b, unit_inch, order);
        else return std::nullopt;
    } else if (e.type == tiff_type::Rational) {
        put_u32(b, 300, order);
        put_u32(b, 1, order);
    } else if (e.type == tiff_type::Short) {
        put_u16(b, 300, order);
    } else if (e.type == tiff_type::Long) {
        put_u32(b, 300, order);
    } else {
        // Readers take only these types as a resolution: anything else is written anew.
        return std::nullopt;
    }
    return Write{{e.value_position, e.value_position + b.size()}, std::move(b), e.value_inline()};
}

// A Photoshop resource list or an XMP packet that says 300 anew: in place when it keeps its
// size and touches nothing else, otherwise written after the data.
struct NewValue {
    const IfdEntry* entry = nullptr;
    Write write;
    std::uint64_t moved_to = 0;  // where it is written after the data; 0: in place

    bool moves() const { return write.blocked || write.bytes.size() != write.range.end - write.range.begin; }
};

// Whether `e` is one of those; its value is then read.
bool may_say_a_resolution(const IfdEntry& e) {
    return (e.tag == tiff_tag::Photoshop || e.tag == tiff_tag::Xmp) && tiff_type_size(e.type) == 1 && e.value_fits &&
           !e.value_inline();
}

// The new value of such an entry; nullopt where it stays as it is, Damaged where it
// could not be read.
std::variant<std::optional<NewValue>, StructureError> new_value(const TiffData& tiff, const IfdEntry& e) {
    Bytes old(static_cast<std::size_t>(e.value_size));
    if (!tiff.read_bytes(e.value_position, old)) return StructureError::Damaged;
    Bytes made;
    if (e.tag == tiff_tag::Photoshop) {
        made = old;
        if (!retag_photoshop_resources(made)) return std::nullopt;
    } else {
        const std::string_view packet(reinterpret_cast<const char*>(old.data()), old.size());
        const std::string text = retag_xmp(packet);
        made.assign(text.begin(), text.end());
    }
    if (made == old) return std::nullopt;
    return NewValue{&e, Write{{e.value_position, e.value_position + old.size()}, std::move(made), false}};
}

// One directory of the main chain and what becomes of it.
struct Page {
    const Ifd* ifd = nullptr;
    std::array<std::optional<Write>, 3> resolution;  // XResolution, YResolution, ResolutionUnit
    bool rewrite = false;
    std::uint64_t moved_to = 0;  // where its new copy stands
};

std::size_t resolution_index(std::uint16_t tag) {
    return tag == tiff_tag::XResolution ? 0 : tag == tiff_tag::YResolution ? 1 : 2;
}

// Calls `take` with every range that holds something a write must leave alone: the header
// and the directories (`structure` true), and every value kept as it is and the strips or
// tiles (false). Fails with EndsEarly where image data run past the end, Damaged where
// their offsets cannot be read.
template <class Take>
std::optional<StructureError> each_occupied(const TiffData& tiff, const std::vector<Ifd>& ifds,
                                        const std::vector<NewValue>& values, Take&& take) {
    take(Range{0, tiff.header_size()}, true);
    const auto rewritten = [&](const IfdEntry& e) {
        return std::any_of(values.begin(), values.end(), [&](const NewValue& v) { return v.entry == &e; });
    };
    for (const Ifd& ifd : ifds) {
        take(Range{ifd.position, ifd.end}, true);
        for (const IfdEntry& e : ifd.entries) {
            if (e.value_inline() || !e.value_fits) continue;
            if (e.tag == tiff_tag::XResolution || e.tag == tiff_tag::YResolution || rewritten(e)) continue;
            take(Range{e.value_position, e.value_position + e.value_size}, false);
        }
        for (const auto& [offsets_tag, counts_tag] :
             {std::pair{tiff_tag::StripOffsets, tiff_tag::StripByteCounts},
              std::pair{tiff_tag::TileOffsets, tiff_tag::TileByteCounts}}) {
            const IfdEntry* offsets = ifd.find(offsets_tag);
            const IfdEntry* counts = ifd.find(counts_tag);
            if (offsets == nullptr || counts == nullptr) continue;
            if (!offsets->value_fits || !counts->value_fits) return StructureError::Damaged;
            const std::uint64_t pieces = std::min(offsets->count, counts->count);
            for (std::uint64_t i = 0; i < pieces; ++i) {
                const auto at = tiff.offset_value(*offsets, i);
                const auto size = tiff.offset_value(*counts, i);
                if (!at || !size) return StructureError::Damaged;
                if (!fits(tiff.size(), *at, *size)) return StructureError::EndsEarly;
                if (*size > 0) take(Range{*at, *at + *size}, false);
            }
        }
    }
    return std::nullopt;
}

// The header and the directories, in file order; nullopt where any two overlap: a crafted
// file's, in which no write can be told apart from a change to another directory.
std::optional<std::vector<Range>> structure_of(const TiffData& tiff, const std::vector<Ifd>& ifds) {
    std::vector<Range> ranges{{0, tiff.header_size()}};
    for (const Ifd& ifd : ifds) ranges.push_back({ifd.position, ifd.end});
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].begin < ranges[i - 1].end) return std::nullopt;
    return ranges;
}

bool overlaps_any(const std::vector<Range>& sorted, const Range& r) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), r.end,
                               [](const Range& s, std::uint64_t end) { return s.begin < end; });
    return it != sorted.begin() && std::prev(it)->end > r.begin;
}

// Marks every write that would touch an occupied range, or another write that does not
// make the very same bytes, as blocked. Fails with Damaged where a value or image data lie
// over the header or a directory: the links and entries the retag changes there would
// change them too.
std::optional<StructureError> block_collisions(const TiffData& tiff, const std::vector<Ifd>& ifds,
                                           const std::vector<Range>& structure_ranges, std::vector<Write*> writes,
                                           const std::vector<NewValue>& values) {
    bool over_structure = false;
    std::sort(writes.begin(), writes.end(), [](const Write* a, const Write* b) { return a->range.begin < b->range.begin; });
    // The furthest end among the writes up to each one: the scan back from a range stops
    // where no earlier write reaches it, so a file of many strips costs little.
    std::vector<std::uint64_t> reach(writes.size());
    for (std::size_t i = 0; i < writes.size(); ++i)
        reach[i] = std::max(writes[i]->range.end, i > 0 ? reach[i - 1] : 0);
    const auto error = each_occupied(tiff, ifds, values, [&](const Range& r, bool structure) {
        if (!structure && overlaps_any(structure_ranges, r)) over_structure = true;
        auto i = static_cast<std::size_t>(std::lower_bound(writes.begin(), writes.end(), r.end,
                                                           [](const Write* w, std::uint64_t end) {
                                                               return w->range.begin < end;
                                                           }) -
                                          writes.begin());
        while (i > 0 && reach[i - 1] > r.begin) {
            Write& w = *writes[--i];
            // A value in its own entry lies in a directory by its nature.
            if (w.range.overlaps(r) && !(structure && w.in_entry)) w.blocked = true;
        }
    });
    if (error) return error;
    if (over_structure) return StructureError::Damaged;
    for (std::size_t a = 0; a < writes.size(); ++a) {
        for (std::size_t b = a + 1; b < writes.size() && writes[b]->range.begin < writes[a]->range.end; ++b) {
            const bool same = writes[a]->range.begin == writes[b]->range.begin &&
                              writes[a]->range.end == writes[b]->range.end && writes[a]->bytes == writes[b]->bytes;
            if (!same) writes[a]->blocked = writes[b]->blocked = true;
        }
    }
    return std::nullopt;
}

// The entry of a value that moved, pointing at its new place with its new count.
IfdEntryBytes moved_entry(const TiffData& tiff, const NewValue& v) {
    IfdEntryBytes e = ifd_entry_bytes(tiff, *v.entry);
    const std::span<std::uint8_t> bytes(e.bytes.data(), e.size);
    if (tiff.big()) {
        set_u64(bytes, 4, v.write.bytes.size(), tiff.order());
        set_u64(bytes, 12, v.moved_to, tiff.order());
    } else {
        set_u32(bytes, 4, static_cast<std::uint32_t>(v.write.bytes.size()), tiff.order());
        set_u32(bytes, 8, static_cast<std::uint32_t>(v.moved_to), tiff.order());
    }
    return e;
}

// Bytes of a rewritten directory: its count, its entries, its link and, in classic TIFF,
// the two rationals its resolution entries point to.
std::uint64_t rewritten_size(const TiffData& tiff, const Ifd& ifd) {
    const std::uint64_t kept = std::count_if(ifd.entries.begin(), ifd.entries.end(),
                                             [](const IfdEntry& e) { return !is_resolution(e.tag); });
    return (tiff.big() ? 16 : 6) + (kept + 3) * tiff.entry_size() + (tiff.big() ? 0 : 16);
}

// A copy of `page`'s directory with 300 x 300 per inch, for `at`, linked to `next`.
void append_rewritten(Bytes& out, const TiffData& tiff, const Page& page, std::uint64_t at, std::uint64_t next,
                      const std::vector<NewValue>& values) {
    const ByteOrder order = tiff.order();
    std::vector<IfdEntryBytes> entries;
    for (const IfdEntry& e : page.ifd->entries) {
        if (is_resolution(e.tag)) continue;
        const auto moved = std::find_if(values.begin(), values.end(),
                                        [&](const NewValue& v) { return v.entry == &e && v.moves(); });
        entries.push_back(moved != values.end() ? moved_entry(tiff, *moved) : ifd_entry_bytes(tiff, e));
    }
    if (tiff.big()) {
        Bytes rational;
        put_u32(rational, 300, order);
        put_u32(rational, 1, order);
        Bytes unit;
        put_u16(unit, unit_inch, order);
        put_ifd_entry(entries, big_ifd_entry(tiff_tag::XResolution, tiff_type::Rational, rational, order));
        put_ifd_entry(entries, big_ifd_entry(tiff_tag::YResolution, tiff_type::Rational, rational, order));
        put_ifd_entry(entries, big_ifd_entry(tiff_tag::ResolutionUnit, tiff_type::Short, unit, order));
        append_big_ifd(out, entries, next, order);
        return;
    }
    const auto rationals = static_cast<std::uint32_t>(at + rewritten_size(tiff, *page.ifd) - 16);
    put_ifd_entry(entries, ifd_entry(tiff_tag::XResolution, tiff_type::Rational, rationals, order));
    put_ifd_entry(entries, ifd_entry(tiff_tag::YResolution, tiff_type::Rational, rationals + 8, order));
    put_ifd_entry(entries, ifd_entry(tiff_tag::ResolutionUnit, tiff_type::Short, unit_inch, order));
    append_ifd(out, entries, static_cast<std::uint32_t>(next), order);
    for (int axis = 0; axis < 2; ++axis) {
        put_u32(out, 300, order);
        put_u32(out, 1, order);
    }
}

// `value` as the bytes of an offset field: 4 bytes, or 8 in BigTIFF.
Bytes offset_bytes(const TiffData& tiff, std::uint64_t value) {
    Bytes b;
    if (tiff.big()) put_u64(b, value, tiff.order());
    else put_u32(b, static_cast<std::uint32_t>(value), tiff.order());
    return b;
}

// The retag of the TIFF `source` reads, its kept spans put into `file` by their offsets.
RetagPieces retag_tiff(const FilePieces& source, RetaggedFile file) {
    const auto opened = TiffData::open(source, TiffVersions::ClassicOrBig);
    if (!opened) return StructureError::Damaged;
    const TiffData& tiff = *opened;
    const auto chain = tiff.chain();
    const auto* found = std::get_if<std::vector<Ifd>>(&chain);
    if (found == nullptr) return StructureError::Damaged;
    const std::vector<Ifd>& ifds = *found;
    // A chain longer than the walk follows would keep pages at their old resolution.
    if (ifds.size() == TiffData::max_chain && ifds.back().next != 0) return StructureError::Damaged;
    const auto structure = structure_of(tiff, ifds);
    if (!structure) return StructureError::Damaged;

    std::vector<Page> pages(ifds.size());
    std::vector<NewValue> values;
    for (std::size_t i = 0; i < ifds.size(); ++i) {
        pages[i].ifd = &ifds[i];
        std::array<int, 3> seen{};
        for (const IfdEntry& e : ifds[i].entries) {
            if (is_resolution(e.tag)) {
                const std::size_t k = resolution_index(e.tag);
                if (++seen[k] == 1) pages[i].resolution[k] = resolution_write(tiff, e);
            } else if (may_say_a_resolution(e)) {
                auto v = new_value(tiff, e);
                if (const auto* error = std::get_if<StructureError>(&v)) return *error;
                if (auto& made = std::get<std::optional<NewValue>>(v)) values.push_back(std::move(*made));
            }
        }
        // A missing entry, or one given twice, takes a new directory.
        pages[i].rewrite = std::any_of(seen.begin(), seen.end(), [](int n) { return n != 1; });
    }
    std::vector<Write*> writes;
    for (Page& p : pages)
        for (auto& w : p.resolution)
            if (w) writes.push_back(&*w);
    for (NewValue& v : values) writes.push_back(&v.write);
    if (auto error = block_collisions(tiff, ifds, *structure, writes, values)) return *error;
    for (Page& p : pages) {
        p.rewrite = p.rewrite || std::any_of(p.resolution.begin(), p.resolution.end(),
                                             [](const std::optional<Write>& w) { return !w || w->blocked; });
    }

    // After the data, on even offsets: the values that move, then the new directories.
    Bytes tail;
    const auto next_even = [&] {
        if ((tiff.size() + tail.size()) % 2 != 0) tail.push_back(0);
        return tiff.size() + tail.size();
    };
    for (NewValue& v : values) {
        if (!v.moves()) continue;
        v.moved_to = next_even();
        tail.insert(tail.end(), v.write.bytes.begin(), v.write.bytes.end());
    }
    std::uint64_t end = next_even();
    for (Page& p : pages) {
        if (!p.rewrite) continue;
        p.moved_to = end;
        end += rewritten_size(tiff, *p.ifd);
        end += end % 2;
    }
    if (!tiff.big() && end > classic_limit) return StructureError::MetadataTooLarge;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (!pages[i].rewrite) continue;
        const std::uint64_t next = i + 1 < pages.size()
                                       ? (pages[i + 1].rewrite ? pages[i + 1].moved_to : pages[i + 1].ifd->position)
                                       : pages[i].ifd->next;
        next_even();
        append_rewritten(tail, tiff, pages[i], pages[i].moved_to, next, values);
    }

    // What changes in the source's bytes: values in place, moved values' entries in the
    // directories that stay, and the one link that leads to each new directory.
    std::vector<Write> patches;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const Page& p = pages[i];
        if (!p.rewrite) {
            for (const auto& w : p.resolution) patches.push_back(*w);
        } else {
            const std::size_t link = i == 0 ? tiff.first_ifd_position() : pages[i - 1].ifd->next_position;
            if (i == 0 || !pages[i - 1].rewrite) {
                Bytes b = offset_bytes(tiff, p.moved_to);
                patches.push_back({{link, link + b.size()}, std::move(b)});
            }
        }
    }
    for (const NewValue& v : values) {
        if (!v.moves()) {
            patches.push_back(v.write);
            continue;
        }
        const auto in_rewritten = std::find_if(pages.begin(), pages.end(), [&](const Page& p) {
            return p.rewrite && v.entry >= p.ifd->entries.data() && v.entry < p.ifd->entries.data() + p.ifd->entries.size();
        });
        if (in_rewritten != pages.end()) continue;  // the new directory points to it
        const IfdEntryBytes e = moved_entry(tiff, v);
        patches.push_back({{v.entry->position, v.entry->position + e.size}, Bytes(e.bytes.begin(), e.bytes.begin() + e.size)});
    }
    std::sort(patches.begin(), patches.end(), [](const Write& a, const Write& b) { return a.range.begin < b.range.begin; });

    std::uint64_t at = 0;
    for (const Write& p : patches) {
        if (p.range.begin < at) {
            // The very same bytes twice (two pages sharing one rational); anything else was
            // blocked above.
            continue;
        }
        file.keep(at, p.range.begin - at);
        file.made().insert(file.made().end(), p.bytes.begin(), p.bytes.end());
        at = p.range.end;
    }
    file.keep(at, tiff.size() - at);
    file.made().insert(file.made().end(), tail.begin(), tail.end());
    return file;
}

}  // namespace

RetagPieces retag_tiff_to_300dpi_in_pieces(std::span<const std::uint8_t> bytes) {
    return retag_tiff(FilePieces(bytes), RetaggedFile(bytes));
}

RetagPieces retag_tiff_to_300dpi_in_pieces(const FilePieces& file) { return retag_tiff(file, RetaggedFile()); }

RetagResult retag_tiff_to_300dpi(std::span<const std::uint8_t> bytes) {
    return joined(retag_tiff_to_300dpi_in_pieces(bytes));
}

}  // namespace korvane
