/*
 * Collects directories and their entries, and lays them out as a classic TIFF only when build is
 * called. Entries go into the newest directory, and next_ifd starts another. The typed helpers
 * encode their values in the builder's byte order and end in entry. build places each directory's
 * longer values right behind it, at offsets that ifd_offset and directory_size predict, so a
 * change to the layout must be made in all three.
 */
#include "tests/support/tiff_builder.hpp"

#include <algorithm>

namespace korvane::test {

// One empty directory exists from the start, so entries can be added without calling next_ifd.
TiffBuilder::TiffBuilder(ByteOrder order) : order_(order), ifds_(1) {}

// `value` must already be in the builder's byte order. `count` is written as given and is not
// checked against the number of bytes.
TiffBuilder& TiffBuilder::entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, Bytes value) {
    ifds_.back().entries.push_back({tag, type, count, std::move(value), std::nullopt});
    return *this;
}

// The offset goes into the file untouched and no value bytes are stored for it, so it may point
// anywhere.
TiffBuilder& TiffBuilder::entry_at(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t offset) {
    ifds_.back().entries.push_back({tag, type, count, {}, offset});
    return *this;
}

TiffBuilder& TiffBuilder::bytes(std::uint16_t tag, const std::vector<std::uint8_t>& values) {
    return entry(tag, tiff_type::Byte, static_cast<std::uint32_t>(values.size()), values);
}

TiffBuilder& TiffBuilder::shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values) {
    Bytes v;
    for (auto s : values) put_u16(v, s, order_);
    return entry(tag, tiff_type::Short, static_cast<std::uint32_t>(values.size()), std::move(v));
}

TiffBuilder& TiffBuilder::longs(std::uint16_t tag, const std::vector<std::uint32_t>& values) {
    Bytes v;
    for (auto l : values) put_u32(v, l, order_);
    return entry(tag, tiff_type::Long, static_cast<std::uint32_t>(values.size()), std::move(v));
}

TiffBuilder& TiffBuilder::rationals(std::uint16_t tag,
                                    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values) {
    Bytes v;
    for (auto [n, d] : values) {
        put_u32(v, n, order_);
        put_u32(v, d, order_);
    }
    return entry(tag, tiff_type::Rational, static_cast<std::uint32_t>(values.size()), std::move(v));
}

TiffBuilder& TiffBuilder::ascii(std::uint16_t tag, std::string_view text) {
    Bytes v = bytes_of(text);
    v.push_back(0);
    // The count includes the closing zero: "abc" counts 4 and still fits inside the entry.
    const auto count = static_cast<std::uint32_t>(v.size());
    return entry(tag, tiff_type::Ascii, count, std::move(v));
}

TiffBuilder& TiffBuilder::resolution(std::pair<std::uint32_t, std::uint32_t> x,
                                     std::pair<std::uint32_t, std::uint32_t> y,
                                     std::optional<std::uint16_t> unit) {
    rationals(tiff_tag::XResolution, {x});
    rationals(tiff_tag::YResolution, {y});
    if (unit) shorts(tiff_tag::ResolutionUnit, {*unit});
    return *this;
}

TiffBuilder& TiffBuilder::size(std::uint32_t width, std::uint32_t height, bool as_short) {
    if (as_short) {
        // As a short, only the low 16 bits of each side are kept.
        shorts(tiff_tag::ImageWidth, {static_cast<std::uint16_t>(width)});
        return shorts(tiff_tag::ImageLength, {static_cast<std::uint16_t>(height)});
    }
    longs(tiff_tag::ImageWidth, {width});
    return longs(tiff_tag::ImageLength, {height});
}

TiffBuilder& TiffBuilder::as_listed() {
    // Applies to every directory, including those already begun, because sorting is left to build.
    sorted_ = false;
    return *this;
}

TiffBuilder& TiffBuilder::next_ifd() {
    ifds_.emplace_back();
    return *this;
}

TiffBuilder& TiffBuilder::link(std::size_t index, std::size_t target) {
    // The directory at `index` must exist already, or at() throws. `target` is turned into an
    // offset in build, so it may name a directory added later, or an earlier one to form a loop.
    ifds_.at(index).link_to = target;
    return *this;
}

TiffBuilder& TiffBuilder::link_raw(std::size_t index, std::uint32_t offset) {
    ifds_.at(index).link_raw = offset;
    return *this;
}

TiffBuilder& TiffBuilder::first_ifd_raw(std::uint32_t offset) {
    first_ifd_raw_ = offset;
    return *this;
}

std::uint32_t TiffBuilder::directory_size(const Directory& d) const {
    // Two bytes for the number of entries, 12 for each entry and 4 for the link to the next
    // directory.
    std::uint32_t size = 2 + 12 * static_cast<std::uint32_t>(d.entries.size()) + 4;
    for (const auto& e : d.entries)
        if (!e.raw_offset && e.value.size() > 4) size += static_cast<std::uint32_t>((e.value.size() + 1) & ~std::size_t{1});
    return size;
}

std::uint32_t TiffBuilder::ifd_offset(std::size_t index) const {
    // The file header takes the first 8 bytes.
    std::uint32_t offset = 8;
    for (std::size_t i = 0; i < index; ++i) offset += directory_size(ifds_.at(i));
    return offset;
}

Bytes TiffBuilder::build() const {
    Bytes out = bytes_of(order_ == ByteOrder::Little ? "II" : "MM");
    put_u16(out, 42, order_);
    put_u32(out, first_ifd_raw_.value_or(ifd_offset(0)), order_);

    for (std::size_t i = 0; i < ifds_.size(); ++i) {
        auto entries = ifds_[i].entries;
        // TIFF wants entries in ascending order of tag. The stable sort keeps repeated tags as
        // they were added, and it works on a copy, so build can be called again.
        if (sorted_) std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        const std::uint32_t start = ifd_offset(i);
        // Where this directory's long values begin: two entries in the first directory give 8 + 2
        // + 24 + 4 = 38.
        std::uint32_t values_at = start + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
        Bytes values;

        put_u16(out, static_cast<std::uint16_t>(entries.size()), order_);
        for (const auto& e : entries) {
            put_u16(out, e.tag, order_);
            put_u16(out, e.type, order_);
            put_u32(out, e.count, order_);
            if (e.raw_offset) {
                put_u32(out, *e.raw_offset, order_);
            } else if (e.value.size() <= 4) {
                Bytes field = e.value;
                // Short values are left-aligned in the field in either byte order, with zeros
                // after them.
                field.resize(4, 0);
                append(out, field);
            } else {
                put_u32(out, values_at + static_cast<std::uint32_t>(values.size()), order_);
                append(values, e.value);
                // Keeps the next value on an even offset. The rounding in directory_size has to
                // match this, or later directories would be missed.
                if (values.size() % 2) values.push_back(0);
            }
        }
        // The link leads to the following directory, or is 0 to end the chain. A link set by index
        // replaces that, and a raw offset overrides both.
        std::uint32_t next = i + 1 < ifds_.size() ? ifd_offset(i + 1) : 0;
        if (ifds_[i].link_to) next = ifd_offset(*ifds_[i].link_to);
        if (ifds_[i].link_raw) next = *ifds_[i].link_raw;
        put_u32(out, next, order_);
        append(out, values);
    }
    return out;
}

}  // namespace korvane::test
