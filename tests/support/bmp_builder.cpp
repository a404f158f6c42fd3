/*
 * Writes little-endian 24-bit BMPs field by field into one buffer. The file header goes first and
 * already states the final size and pixel offset, so its two arguments must match what is appended
 * afterwards. The whole picture is made from the header-only one by swapping its pixels and
 * patching the size.
 */
#include "tests/support/bmp_builder.hpp"

#include "core/formats/byte_order.hpp"

namespace korvane::test {

namespace {

constexpr auto le = ByteOrder::Little;

Bytes file_header(std::uint32_t info_size, std::uint32_t pixel_bytes) {
    Bytes out = bytes_of("BM");
    // With a 40-byte info header the pixels start at 54, and one 4-byte row makes the file 58
    // bytes.
    const std::uint32_t data_offset = 14 + info_size;
    put_u32(out, data_offset + pixel_bytes, le);  // file size
    put_u32(out, 0, le);                          // reserved
    put_u32(out, data_offset, le);
    return out;
}

}  // namespace

Bytes bmp_file(std::int32_t width, std::int32_t height, std::int32_t x_pels_per_metre,
               std::int32_t y_pels_per_metre, std::uint32_t info_size) {
    const Bytes row(4, 0);
    Bytes out = file_header(info_size, static_cast<std::uint32_t>(row.size()));
    put_u32(out, info_size, le);
    put_u32(out, static_cast<std::uint32_t>(width), le);
    put_u32(out, static_cast<std::uint32_t>(height), le);
    put_u16(out, 1, le);   // planes
    put_u16(out, 24, le);  // bits per pixel
    put_u32(out, 0, le);   // BI_RGB
    put_u32(out, 0, le);   // image size (may be 0 for BI_RGB)
    put_u32(out, static_cast<std::uint32_t>(x_pels_per_metre), le);
    put_u32(out, static_cast<std::uint32_t>(y_pels_per_metre), le);
    put_u32(out, 0, le);  // colours used
    put_u32(out, 0, le);  // important colours
    // The fields so far fill exactly 40 bytes; this adds 68 zeros for a 108-byte header. A smaller
    // `info_size` would cut fields off.
    out.resize(14 + info_size, 0);
    append(out, row);
    return out;
}

Bytes whole_bmp_file(std::int32_t width, std::int32_t height, std::int32_t x_pels_per_metre,
                     std::int32_t y_pels_per_metre) {
    Bytes out = bmp_file(width, height, x_pels_per_metre, y_pels_per_metre);
    out.resize(14 + 40);
    // Rows are padded to a multiple of 4: width 5 gives 15 bytes, stored as 16.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    // Widened before negating, because the lowest 32-bit height has no positive counterpart.
    const std::size_t rows = static_cast<std::size_t>(height < 0 ? -std::int64_t{height} : height);
    for (std::size_t i = 0; i < stride * rows; ++i) out.push_back(static_cast<std::uint8_t>(i * 7 + i / 1021));
    // Replaces the size that was computed for the single 4-byte row.
    set_u32(out, 2, static_cast<std::uint32_t>(out.size()), le);
    return out;
}

Bytes bmp_core_file(std::uint16_t width, std::uint16_t height) {
    const Bytes row(4, 0);
    Bytes out = file_header(12, static_cast<std::uint32_t>(row.size()));
    put_u32(out, 12, le);
    put_u16(out, width, le);
    put_u16(out, height, le);
    put_u16(out, 1, le);
    put_u16(out, 24, le);
    append(out, row);
    return out;
}

}  // namespace korvane::test
