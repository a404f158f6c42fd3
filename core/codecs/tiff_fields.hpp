#pragma once
// Fields of a TIFF directory as the encoder writes its own and the profiles hand theirs
// over: values in the file's byte order.

#include <cstdint>
#include <vector>

#include "core/codecs/profile_blocks.hpp"
#include "core/formats/byte_order.hpp"
#include "core/formats/tiff_ifd.hpp"

namespace korvane {

inline TiffProfileField tiff_shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values, ByteOrder order) {
    TiffProfileField f{tag, tiff_type::Short, static_cast<std::uint32_t>(values.size()), {}};
    for (const auto v : values) put_u16(f.value, v, order);
    return f;
}

inline TiffProfileField tiff_longs(std::uint16_t tag, const std::vector<std::uint32_t>& values, ByteOrder order) {
    TiffProfileField f{tag, tiff_type::Long, static_cast<std::uint32_t>(values.size()), {}};
    for (const auto v : values) put_u32(f.value, v, order);
    return f;
}

// 300/1: XResolution or YResolution saying 300 per ResolutionUnit.
inline TiffProfileField tiff_three_hundred(std::uint16_t tag, ByteOrder order) {
    TiffProfileField f{tag, tiff_type::Rational, 1, {}};
    put_u32(f.value, 300, order);
    put_u32(f.value, 1, order);
    return f;
}

}  // namespace korvane
