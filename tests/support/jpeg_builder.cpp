/*
 * Appends JPEG segments to one buffer in call order, with multi-byte fields big-endian. The typed
 * methods build a payload and pass it through segment(), which works out the length, to
 * segment_raw(), which writes it. The frame size and component count are remembered by sof()
 * because decodable_scan() derives its tables and data length from them, so sof() must come first.
 */
#include "tests/support/jpeg_builder.hpp"

#include "core/formats/byte_order.hpp"

namespace korvane::test {

JpegBuilder::JpegBuilder() : out_{0xFF, 0xD8} {}

JpegBuilder& JpegBuilder::segment(std::uint8_t marker, const Bytes& payload) {
    // The length counts its own two bytes: the 14-byte JFIF payload gives 16. The field has 16
    // bits, so a payload may hold at most 65533 bytes.
    return segment_raw(marker, static_cast<std::uint16_t>(payload.size() + 2), payload);
}

JpegBuilder& JpegBuilder::segment_raw(std::uint8_t marker, std::uint16_t length, const Bytes& payload) {
    out_.push_back(0xFF);
    out_.push_back(marker);
    put_u16(out_, length, ByteOrder::Big);
    append(out_, payload);
    return *this;
}

JpegBuilder& JpegBuilder::raw(const Bytes& bytes) {
    append(out_, bytes);
    return *this;
}

JpegBuilder& JpegBuilder::jfif(std::uint8_t unit, std::uint16_t x_density, std::uint16_t y_density) {
    // The explicit length keeps the closing NUL, which a plain C string conversion would drop.
    Bytes p = bytes_of(std::string_view("JFIF\0", 5));
    p.push_back(1);
    p.push_back(2);
    p.push_back(unit);
    put_u16(p, x_density, ByteOrder::Big);
    put_u16(p, y_density, ByteOrder::Big);
    p.push_back(0);  // no thumbnail
    p.push_back(0);
    return segment(0xE0, p);
}

JpegBuilder& JpegBuilder::exif(const Bytes& tiff) {
    Bytes p = bytes_of(std::string_view("Exif\0\0", 6));
    append(p, tiff);
    return segment(0xE1, p);
}

JpegBuilder& JpegBuilder::photoshop(std::uint32_t h_res_fixed, std::uint32_t v_res_fixed) {
    return photoshop_resources(photoshop_resource(0x03ED, photoshop_resolution_info(h_res_fixed, v_res_fixed)));
}

JpegBuilder& JpegBuilder::photoshop_resources(const Bytes& resources) {
    Bytes p = bytes_of(std::string_view("Photoshop 3.0\0", 14));
    append(p, resources);
    return segment(0xED, p);
}

JpegBuilder& JpegBuilder::sof(std::uint16_t width, std::uint16_t height, std::uint8_t marker,
                              std::uint8_t components) {
    width_ = width, height_ = height, components_ = components;
    Bytes p{8};
    // Height comes before width in the segment, the reverse of the parameters.
    put_u16(p, height, ByteOrder::Big);
    put_u16(p, width, ByteOrder::Big);
    p.push_back(components);
    for (std::uint8_t c = 1; c <= components; ++c) {
        p.push_back(c);
        p.push_back(0x11);  // no subsampling
        p.push_back(0);     // quantisation table 0
    }
    return segment(marker, p);
}

JpegBuilder& JpegBuilder::sos() {
    segment(0xDA, Bytes{1, 1, 0x00, 0x00, 0x3F, 0x00});
    return raw(Bytes{0x12, 0x34});
}

JpegBuilder& JpegBuilder::decodable_scan() {
    Bytes dqt{0};  // 8-bit table 0
    dqt.insert(dqt.end(), 64, 1);
    segment(0xDB, dqt);
    // Table class and number, the count of codes of each length 1 to 16, the symbols: one
    // code of one bit, for a DC difference of 0 and for the AC end of block.
    for (const std::uint8_t table : {std::uint8_t{0x00}, std::uint8_t{0x10}}) {
        // One code of length 1, none of lengths 2 to 16, then its symbol 0. The code is therefore
        // the single bit 0.
        Bytes dht{table, 1};
        dht.insert(dht.end(), 15, 0);
        dht.push_back(0);
        segment(0xC4, dht);
    }
    Bytes sos{components_};
    // The ids run from 1 as in sof(), and 0x00 picks DC table 0 and AC table 0.
    for (std::uint8_t c = 1; c <= components_; ++c) sos.insert(sos.end(), {c, 0x00});
    sos.insert(sos.end(), {0x00, 0x3F, 0x00});
    segment(0xDA, sos);
    // Two zero bits a block, the last byte padded with ones.
    const std::size_t blocks = std::size_t{(width_ + 7u) / 8u} * ((height_ + 7u) / 8u) * components_;
    // 20 x 14 with 3 components is 3 * 2 * 3 = 18 blocks, so 36 bits in 5 bytes.
    Bytes data((blocks * 2 + 7) / 8, 0);
    if (const std::size_t used = blocks * 2 % 8; used != 0 && !data.empty()) {
        // In that example 4 bits of the last byte are used, which makes it 0x0F.
        data.back() = static_cast<std::uint8_t>(0xFF >> used);
    }
    return raw(data);
}

JpegBuilder& JpegBuilder::eoi() { return raw(Bytes{0xFF, 0xD9}); }

Bytes photoshop_resource(std::uint16_t id, const Bytes& data, std::string_view signature) {
    Bytes r = bytes_of(signature);
    put_u16(r, id, ByteOrder::Big);
    r.push_back(0);  // empty Pascal name, padded to even
    r.push_back(0);
    put_u32(r, static_cast<std::uint32_t>(data.size()), ByteOrder::Big);
    append(r, data);
    // The pad byte is not counted in the size field: 5 bytes of data are stored as size 5 and take
    // up 6.
    if (data.size() % 2) r.push_back(0);
    return r;
}

Bytes photoshop_resolution_info(std::uint32_t h_res_fixed, std::uint32_t v_res_fixed) {
    Bytes d;
    // 300 << 16 is written as 01 2C 00 00, the whole part in the upper two bytes.
    put_u32(d, h_res_fixed, ByteOrder::Big);
    put_u16(d, 1, ByteOrder::Big);  // hResUnit: pixels per inch
    put_u16(d, 1, ByteOrder::Big);  // widthUnit: inches
    put_u32(d, v_res_fixed, ByteOrder::Big);
    put_u16(d, 1, ByteOrder::Big);
    put_u16(d, 1, ByteOrder::Big);
    return d;
}

}  // namespace korvane::test
