#pragma once
// Builds classic TIFF data in either byte order: a TIFF file, or the payload of an Exif
// APP1 / PNG eXIf / WebP EXIF (pass it to JpegBuilder::exif and the like).
//
//     Bytes exif = TiffBuilder(ByteOrder::Big)
//                      .rationals(tiff_tag::XResolution, {{300, 1}})
//                      .rationals(tiff_tag::YResolution, {{300, 1}})
//                      .shorts(tiff_tag::ResolutionUnit, {2})
//                      .build();
//
// Layout: the 8-byte header, then each IFD in chain order, each followed at once by the
// values of its entries that do not fit in 4 bytes (padded to even offsets). Entries are
// written sorted by tag, as TIFF requires, unless as_listed(). Nothing is checked: a test
// can build any broken file, e.g. with link() or by cutting the result short.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/formats/byte_order.hpp"
#include "core/formats/tiff_ifd.hpp"
#include "tests/support/bytes.hpp"

namespace korvane::test {

class TiffBuilder {
public:
    explicit TiffBuilder(ByteOrder order = ByteOrder::Little);

    // An entry of the current IFD with `count` values of `type` whose bytes, already in the
    // builder's byte order, are `value` (stored in the entry when at most 4 bytes).
    TiffBuilder& entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, Bytes value);
    // An entry whose 4-byte value field holds `offset` as it is, whatever count and type say
    // (for values that lie past the end).
    TiffBuilder& entry_at(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t offset);

    TiffBuilder& bytes(std::uint16_t tag, const std::vector<std::uint8_t>& values);  // BYTE
    TiffBuilder& shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values);
    TiffBuilder& longs(std::uint16_t tag, const std::vector<std::uint32_t>& values);
    TiffBuilder& rationals(std::uint16_t tag, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values);
    TiffBuilder& ascii(std::uint16_t tag, std::string_view text);  // adds the closing NUL

    // XResolution and YResolution (RATIONAL), and ResolutionUnit (SHORT) when given.
    TiffBuilder& resolution(std::pair<std::uint32_t, std::uint32_t> x, std::pair<std::uint32_t, std::uint32_t> y,
                            std::optional<std::uint16_t> unit = std::nullopt);
    // ImageWidth and ImageLength as LONG, or as SHORT when `as_short`.
    TiffBuilder& size(std::uint32_t width, std::uint32_t height, bool as_short = false);

    // The entries of every IFD are written in the order they were added, not sorted (as
    // some writers leave them).
    TiffBuilder& as_listed();

    // Starts the next IFD of the chain; the entries added after it go there.
    TiffBuilder& next_ifd();
    // The link stored after IFD `index` (0-based) becomes the offset of IFD `target`
    // (so link(0, 0) makes IFD0 point at itself).
    TiffBuilder& link(std::size_t index, std::size_t target);
    // The link stored after IFD `index` becomes `offset` as it is.
    TiffBuilder& link_raw(std::size_t index, std::uint32_t offset);
    // The header's offset of IFD0 becomes `offset` as it is.
    TiffBuilder& first_ifd_raw(std::uint32_t offset);

    Bytes build() const;

    // Offset of IFD `index` within build()'s result.
    std::uint32_t ifd_offset(std::size_t index) const;

private:
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t count;
        Bytes value;
        std::optional<std::uint32_t> raw_offset;
    };
    struct Directory {
        std::vector<Entry> entries;
        std::optional<std::size_t> link_to;
        std::optional<std::uint32_t> link_raw;
    };

    std::uint32_t directory_size(const Directory& d) const;  // with its out-of-line values

    ByteOrder order_;
    std::vector<Directory> ifds_;
    std::optional<std::uint32_t> first_ifd_raw_;
    bool sorted_ = true;
};

}  // namespace korvane::test
