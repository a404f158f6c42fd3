#include "tests/support/gif_builder.hpp"

#include "core/formats/byte_order.hpp"

namespace korvane::test {

Bytes gif_file(std::uint16_t width, std::uint16_t height, bool gif87) {
    Bytes out = bytes_of(gif87 ? "GIF87a" : "GIF89a");
    put_u16(out, width, ByteOrder::Little);
    put_u16(out, height, ByteOrder::Little);
    append(out, Bytes{0x80, 0, 0});          // global colour table of 2 entries
    append(out, Bytes{0, 0, 0, 255, 255, 255});
    append(out, Bytes{0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0});  // image descriptor, 1x1 at 0,0
    append(out, Bytes{0x02, 0x02, 0x44, 0x01, 0x00});     // LZW data
    out.push_back(0x3B);                                   // trailer
    return out;
}

}  // namespace korvane::test
