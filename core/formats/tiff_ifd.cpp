/*
 * Parses TIFF directories into checked positions and builds the bytes of new ones. For reading,
 * open() settles the byte order, the width of counts and offsets and where the first directory
 * lies; ifd() turns an offset into an Ifd whose entries say where their values are, and the value
 * readers take such an entry back to the data. TiffChainCursor feeds each directory's link into
 * the next ifd() call. For writing, entries are made or copied as raw bytes, placed with
 * put_ifd_entry() and written by append_ifd() or append_big_ifd(), depending on their size.
 */
#include "core/formats/tiff_ifd.hpp"

#include <algorithm>
#include <bit>

namespace korvane {

namespace {
constexpr std::size_t entry_size = 12;  // of the classic entries the writing half makes
}  // namespace

std::uint32_t tiff_type_size(std::uint16_t type) {
    switch (type) {
        case tiff_type::Byte:
        case tiff_type::Ascii:
        case tiff_type::SByte:
        case tiff_type::Undefined: return 1;
        case tiff_type::Short:
        case tiff_type::SShort: return 2;
        case tiff_type::Long:
        case tiff_type::SLong:
        case tiff_type::Float:
        case tiff_type::IfdOffset: return 4;
        case tiff_type::Rational:
        case tiff_type::SRational:
        case tiff_type::Double:
        case tiff_type::Long8:
        case tiff_type::SLong8:
        case tiff_type::Ifd8: return 8;
        // With 0, ifd() marks the value as not fitting and IfdEntryBytes::valid() is false.
        default: return 0;
    }
}

const IfdEntry* Ifd::find(std::uint16_t tag) const {
    // A linear search, because entries keep the file's order, which need not be sorted. The
    // pointer refers into `entries` and lasts only as long as that vector is unchanged.
    const auto it = std::find_if(entries.begin(), entries.end(), [tag](const IfdEntry& e) { return e.tag == tag; });
    return it == entries.end() ? nullptr : &*it;
}

std::optional<TiffData> TiffData::open(std::span<const std::uint8_t> bytes, TiffVersions versions) {
    auto data = open(FilePieces(bytes), versions);
    // The overload for pieces leaves bytes_ empty, so the one buffer is recorded here.
    if (data) data->bytes_ = bytes;
    return data;
}

std::optional<TiffData> TiffData::open(const FilePieces& file, TiffVersions versions) {
    std::array<std::uint8_t, 16> head{};
    // Only 8 bytes are asked for at first, so classic data that end right after their header still
    // open; the other 8 are read once the version is known to be BigTIFF's.
    if (!file.read(0, std::span(head).first(8))) return std::nullopt;
    ByteOrder order;
    if (head[0] == 'I' && head[1] == 'I') {
        order = ByteOrder::Little;
    } else if (head[0] == 'M' && head[1] == 'M') {
        order = ByteOrder::Big;
    } else {
        return std::nullopt;
    }
    const std::uint16_t version = *get_u16(head, 2, order);
    // The version is read in the order just found: 2A 00 is 42 after "II", but 10752 after "MM",
    // which is refused.
    if (version == 42) return TiffData(file, {}, order, false, *get_u32(head, 4, order));
    // BigTIFF: the size of an offset (8) and a reserved 0, then the first IFD's offset.
    if (version != 43 || versions != TiffVersions::ClassicOrBig) return std::nullopt;
    if (get_u16(head, 4, order) != 8 || get_u16(head, 6, order) != 0) return std::nullopt;
    if (!file.read(8, std::span(head).subspan(8))) return std::nullopt;
    return TiffData(file, {}, order, true, *get_u64(head, 8, order));
}

std::optional<std::uint64_t> TiffData::read(std::uint64_t at, std::size_t n) const {
    // Holds the widest number, so `n` must not exceed 8; any width but 1, 2 and 4 is decoded as 8
    // bytes.
    std::array<std::uint8_t, 8> b{};
    if (!file_.read(at, std::span(b).first(n))) return std::nullopt;
    switch (n) {
        case 1: return b[0];
        case 2: return get_u16(b, 0, order_);
        case 4: return get_u32(b, 0, order_);
        default: return get_u64(b, 0, order_);
    }
}

std::variant<Ifd, IfdError> TiffData::ifd(std::uint64_t offset) const {
    if (offset < header_size()) return IfdError::OutOfBounds;  // inside the header (0 names no IFD at all)
    const std::optional<std::uint64_t> count = read(offset, big_ ? 8 : 2);
    // The limit also keeps the arithmetic below small: 65535 entries of 20 bytes are 1310700
    // bytes, so a 64-bit count from the file can neither overflow the products nor cause a huge
    // reserve().
    if (!count || *count > max_entries) return IfdError::OutOfBounds;
    const std::size_t link_size = big_ ? 8 : 4;
    const std::uint64_t first_entry = offset + (big_ ? 8 : 2);
    const std::uint64_t link = first_entry + *count * entry_size();
    // Entries and link are checked together. A classic IFD at 8 with 2 entries has its first entry
    // at 10 and its link at 34, so the data must reach 38.
    if (!fits(file_.size(), first_entry, *count * entry_size() + link_size)) return IfdError::OutOfBounds;

    Ifd ifd;
    ifd.position = static_cast<std::size_t>(offset);
    ifd.entries.reserve(static_cast<std::size_t>(*count));
    const std::uint64_t in_entry = big_ ? 8 : 4;
    for (std::uint64_t i = 0; i < *count; ++i) {
        IfdEntry e;
        e.position = static_cast<std::size_t>(first_entry + i * entry_size());
        e.tag = static_cast<std::uint16_t>(*read(e.position, 2));
        e.type = static_cast<std::uint16_t>(*read(e.position + 2, 2));
        e.count = *read_number(e.position + 4);
        const std::uint64_t size = tiff_type_size(e.type);
        // A BigTIFF count can make the size overflow; such a value fits nowhere.
        e.value_size = size != 0 && e.count <= UINT64_MAX / size ? e.count * size : 0;
        // One RATIONAL (8 bytes) lies outside a classic entry but inside a BigTIFF one. A size of
        // 0 counts as in the entry, so no offset is followed for it.
        e.in_entry = e.value_size <= in_entry;
        const std::uint64_t value_field = e.position + (big_ ? 12 : 8);
        const std::uint64_t where = e.in_entry ? value_field : *read_number(value_field);
        // A size of 0 (no values, an unknown type or an overflow) never fits, which makes the
        // value readers answer nullopt.
        e.value_fits = e.value_size > 0 && fits(file_.size(), where, e.value_size);
        e.value_position = e.value_fits ? static_cast<std::size_t>(where) : 0;
        ifd.entries.push_back(e);
    }
    ifd.next_position = static_cast<std::size_t>(link);
    // Kept as stored, without a check; the link is tested when ifd() is called with it.
    ifd.next = *read_number(link);
    ifd.end = static_cast<std::size_t>(link + link_size);
    return ifd;
}

std::optional<std::variant<Ifd, IfdError>> TiffChainCursor::next() {
    if (done_) return std::nullopt;
    done_ = true;  // until this step reads a directory
    // IFD0 is read whatever its offset; after it a link of 0 ends the chain.
    if (!seen_.empty() && offset_ == 0) return std::nullopt;
    // Tested before the length limit, so a link back from the last directory allowed is still
    // reported as a loop.
    if (std::find(seen_.begin(), seen_.end(), offset_) != seen_.end()) return IfdError::Loop;
    // Ends the walk without an error: chain() then returns the first max_chain directories.
    if (seen_.size() >= TiffData::max_chain) return std::nullopt;
    auto one = tiff_.ifd(offset_);
    // An error leaves done_ set, so it is handed out once and the next call gives nullopt.
    if (const auto* ifd = std::get_if<Ifd>(&one)) {
        seen_.push_back(offset_);
        offset_ = ifd->next;
        done_ = false;
    }
    return one;
}

// On success the vector holds at least IFD0, since the cursor's first step gives a directory or an
// error, even for an offset of 0. read_tiff() relies on this when it takes front().
std::variant<std::vector<Ifd>, IfdError> TiffData::chain() const {
    std::vector<Ifd> ifds;
    TiffChainCursor cursor(*this);
    while (auto step = cursor.next()) {
        if (auto* error = std::get_if<IfdError>(&*step)) return *error;
        ifds.push_back(std::move(std::get<Ifd>(*step)));
    }
    return ifds;
}

std::optional<std::uint32_t> TiffData::unsigned_value(const IfdEntry& entry, std::uint64_t index) const {
    // With both tests passed the indexed value lies inside the checked range: of 3 SHORTs at 100,
    // index 2 reads bytes 104 and 105.
    if (!entry.value_fits || index >= entry.count) return std::nullopt;
    const std::uint64_t size = tiff_type_size(entry.type);
    const std::uint64_t at = entry.value_position + index * size;
    switch (entry.type) {
        case tiff_type::Byte:
        case tiff_type::Short:
        case tiff_type::Long: {
            const auto v = read(at, static_cast<std::size_t>(size));
            return v ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*v)) : std::nullopt;
        }
        default: return std::nullopt;
    }
}

std::optional<std::uint64_t> TiffData::offset_value(const IfdEntry& entry, std::uint64_t index) const {
    if (!entry.value_fits || index >= entry.count) return std::nullopt;
    const std::uint64_t at = entry.value_position + index * tiff_type_size(entry.type);
    // Includes the 8-byte types that unsigned_value() turns down because its result has only 32
    // bits.
    switch (entry.type) {
        case tiff_type::Short:
        case tiff_type::Long:
        case tiff_type::IfdOffset:
        case tiff_type::Long8:
        case tiff_type::Ifd8: return read(at, tiff_type_size(entry.type));
        default: return std::nullopt;
    }
}

std::optional<Rational> TiffData::rational(const IfdEntry& entry, std::uint64_t index) const {
    if (entry.type != tiff_type::Rational || !entry.value_fits || index >= entry.count) return std::nullopt;
    const std::uint64_t at = entry.value_position + index * 8;
    return Rational{static_cast<std::uint32_t>(*read(at, 4)), static_cast<std::uint32_t>(*read(at + 4, 4))};
}

std::optional<TiffNumber> TiffData::number(const IfdEntry& entry, std::uint32_t index) const {
    using Kind = TiffNumber::Kind;
    if (!entry.value_fits || index >= entry.count) return std::nullopt;
    const std::uint64_t at = entry.value_position + std::uint64_t{index} * tiff_type_size(entry.type);
    const auto whole = [](std::int64_t v) { return TiffNumber{Kind::Whole, v, 1, 0}; };
    const auto ratio = [](std::int64_t n, std::int64_t d) { return TiffNumber{Kind::Ratio, n, d, 0}; };
    const auto real = [](double v) { return TiffNumber{Kind::Real, 0, 1, v}; };
    // The bounds were checked with value_fits, so every read below succeeds.
    const auto u8 = [&](std::uint64_t o) { return static_cast<std::uint8_t>(*read(o, 1)); };
    const auto u16 = [&](std::uint64_t o) { return static_cast<std::uint16_t>(*read(o, 2)); };
    const auto u32 = [&](std::uint64_t o) { return static_cast<std::uint32_t>(*read(o, 4)); };
    // Reads the same 32 bits as two's complement: FFFFFFB8 becomes -72.
    const auto i32 = [&](std::uint64_t o) { return static_cast<std::int32_t>(u32(o)); };
    switch (entry.type) {
        case tiff_type::Byte: return whole(u8(at));
        // Narrowed to the signed type before widening to 64 bits; without that, B8 would come out
        // as 184 instead of -72.
        case tiff_type::SByte: return whole(static_cast<std::int8_t>(u8(at)));
        case tiff_type::Short: return whole(u16(at));
        case tiff_type::SShort: return whole(static_cast<std::int16_t>(u16(at)));
        case tiff_type::Long: return whole(u32(at));
        case tiff_type::SLong: return whole(i32(at));
        // Unsigned halves fit in the 64-bit fields, so a numerator above 2^31 stays positive.
        case tiff_type::Rational: return ratio(u32(at), u32(at + 4));
        case tiff_type::SRational: return ratio(i32(at), i32(at + 4));
        case tiff_type::Float: return real(std::bit_cast<float>(u32(at)));
        case tiff_type::Double: {
            // Each half is already decoded in order_, so only their places differ: the high half
            // comes first in big-endian data and second in little-endian. For 72.5 it is 40522000
            // and the low half 0.
            const std::uint64_t high = u32(order_ == ByteOrder::Big ? at : at + 4);
            const std::uint64_t low = u32(order_ == ByteOrder::Big ? at + 4 : at);
            return real(std::bit_cast<double>(high << 32 | low));
        }
        default: return std::nullopt;
    }
}

IfdEntryBytes ifd_entry(std::uint16_t tag, std::uint16_t type, std::uint32_t value, ByteOrder order) {
    std::vector<std::uint8_t> b;
    put_u16(b, tag, order);
    put_u16(b, type, order);
    put_u32(b, 1, order);
    // A SHORT must fill the first two bytes of the value field. In big-endian order 300 is 01 2C
    // 00 00; written as a 4-byte number it would be 00 00 01 2C and read back as 0.
    if (type == tiff_type::Short || type == tiff_type::SShort) {
        put_u16(b, static_cast<std::uint16_t>(value), order);
        put_u16(b, 0, order);
    } else if (type == tiff_type::Byte || type == tiff_type::SByte) {
        b.insert(b.end(), {static_cast<std::uint8_t>(value), 0, 0, 0});
    } else {
        put_u32(b, value, order);
    }
    IfdEntryBytes e{tag, type, {}};
    std::copy(b.begin(), b.end(), e.bytes.begin());
    return e;
}

// For classic entries only: it copies 12 bytes at the entry's position without a check, so `tiff`
// must reach that far.
IfdEntryBytes ifd_entry_bytes(std::span<const std::uint8_t> tiff, const IfdEntry& entry) {
    IfdEntryBytes e{entry.tag, entry.type, {}};
    std::copy_n(tiff.begin() + static_cast<std::ptrdiff_t>(entry.position), entry_size, e.bytes.begin());
    return e;
}

IfdEntryBytes ifd_entry_bytes(const TiffData& tiff, const IfdEntry& entry) {
    // The size is taken from the data, so that append_big_ifd() later writes all 20 bytes of a
    // BigTIFF entry.
    IfdEntryBytes e{entry.tag, entry.type, {}, static_cast<std::uint8_t>(tiff.entry_size())};
    // The directory was read, so its entries lie within the data. A source that fails
    // now leaves zeros, and says so before anything made of them replaces a file.
    tiff.read_bytes(entry.position, std::span(e.bytes.data(), e.size));
    return e;
}

IfdEntryBytes big_ifd_entry(std::uint16_t tag, std::uint16_t type, std::span<const std::uint8_t> value,
                            ByteOrder order) {
    std::vector<std::uint8_t> b;
    put_u16(b, tag, order);
    put_u16(b, type, order);
    put_u64(b, 1, order);
    // Follows 12 bytes of tag, type and count. A RATIONAL fills the 8 bytes left, where a classic
    // entry would need an offset; a shorter value is padded with zeros by the resize().
    b.insert(b.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(value.size(), 8)));
    b.resize(20, 0);
    IfdEntryBytes e{tag, type, {}, 20};
    std::copy(b.begin(), b.end(), e.bytes.begin());
    return e;
}

void put_ifd_entry(std::vector<IfdEntryBytes>& entries, const IfdEntryBytes& entry) {
    // The tag alone decides, so an entry of an invalid type is replaced too; later duplicates of
    // the tag stay.
    const auto same = std::find_if(entries.begin(), entries.end(),
                                   [&](const IfdEntryBytes& e) { return e.tag == entry.tag; });
    if (same != entries.end()) {
        *same = entry;
        return;
    }
    // Putting 282 among 256, 257 and 296 places it before 296. Invalid entries are passed over, as
    // their tags say nothing about the order.
    const auto after = std::find_if(entries.begin(), entries.end(),
                                    [&](const IfdEntryBytes& e) { return e.valid() && e.tag > entry.tag; });
    entries.insert(after, entry);
}

void append_tiff_header(std::vector<std::uint8_t>& out, ByteOrder order, std::uint32_t first_ifd) {
    const bool little = order == ByteOrder::Little;
    out.insert(out.end(), {static_cast<std::uint8_t>(little ? 'I' : 'M'), static_cast<std::uint8_t>(little ? 'I' : 'M')});
    put_u16(out, 42, order);
    put_u32(out, first_ifd, order);
}

void append_ifd(std::vector<std::uint8_t>& out, const std::vector<IfdEntryBytes>& entries, std::uint32_t next,
                ByteOrder order) {
    // The count field has 16 bits: 65536 entries would be written as 0.
    put_u16(out, static_cast<std::uint16_t>(entries.size()), order);
    for (const IfdEntryBytes& e : entries) {
        // Takes 12 bytes whatever the entry's `size`, so the entries must be classic ones.
        out.insert(out.end(), e.bytes.begin(), e.bytes.begin() + entry_size);
    }
    put_u32(out, next, order);
}

void append_big_ifd(std::vector<std::uint8_t>& out, const std::vector<IfdEntryBytes>& entries, std::uint64_t next,
                    ByteOrder order) {
    put_u64(out, entries.size(), order);
    for (const IfdEntryBytes& e : entries) {
        // Readers step by 20 bytes, so entries must come from big_ifd_entry() or from a BigTIFF
        // source; a 12-byte one would shift all that follows. Three entries make 8 + 60 + 8 = 76
        // bytes.
        out.insert(out.end(), e.bytes.begin(), e.bytes.begin() + e.size);
    }
    put_u64(out, next, order);
}

}  // namespace korvane
