/*
 * Assembles a WebP file in memory as one byte string. The payload methods build their bytes and
 * hand them to chunk(), which appends through chunk_raw() to one shared buffer, so chunks stand in
 * the order of the calls. build() puts the RIFF header before a copy of that buffer and changes
 * nothing, so more chunks may follow it.
 */
#include "tests/support/webp_builder.hpp"

#include "core/formats/byte_order.hpp"

namespace korvane::test {

namespace {
constexpr auto le = ByteOrder::Little;

void put_u24(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
}
}  // namespace

WebpBuilder& WebpBuilder::chunk(std::string_view type, const Bytes& data) {
    return chunk_raw(type, static_cast<std::uint32_t>(data.size()), data);
}

WebpBuilder& WebpBuilder::chunk_raw(std::string_view type, std::uint32_t size, const Bytes& data) {
    append(chunks_, type);
    put_u32(chunks_, size, le);
    append(chunks_, data);
    // The pad byte follows the real data length, not the stated size, and is not counted in the
    // chunk's size field.
    if (data.size() % 2) chunks_.push_back(0);
    return *this;
}

WebpBuilder& WebpBuilder::vp8x(std::uint32_t canvas_width, std::uint32_t canvas_height, bool exif_flag) {
    Bytes d{static_cast<std::uint8_t>(exif_flag ? 0x08 : 0x00), 0, 0, 0};
    // 600 is stored as 599, the bytes 57 02 00; a width of 0 wraps to FF FF FF.
    put_u24(d, canvas_width - 1);
    put_u24(d, canvas_height - 1);
    return chunk("VP8X", d);
}

WebpBuilder& WebpBuilder::vp8(std::uint16_t width, std::uint16_t height) {
    // Frame tag: key frame, version 0, shown, first partition size 0.
    Bytes d{0x10, 0x00, 0x00, 0x9D, 0x01, 0x2A};
    put_u16(d, width & 0x3FFF, le);
    put_u16(d, height & 0x3FFF, le);
    d.resize(d.size() + 8, 0);
    return chunk("VP8 ", d);
}

WebpBuilder& WebpBuilder::vp8l(std::uint32_t width, std::uint32_t height) {
    Bytes d{0x2F};
    put_u32(d, ((width - 1) & 0x3FFF) | (((height - 1) & 0x3FFF) << 14), le);
    d.resize(d.size() + 4, 0);
    return chunk("VP8L", d);
}

WebpBuilder& WebpBuilder::exif(const Bytes& tiff, bool with_exif_prefix) {
    // The explicit length keeps both NULs, where a plain C string would end after "Exif".
    Bytes d = with_exif_prefix ? bytes_of(std::string_view("Exif\0\0", 6)) : Bytes{};
    append(d, tiff);
    return chunk("EXIF", d);
}

WebpBuilder& WebpBuilder::riff_size(std::uint32_t size) {
    riff_size_set_ = true;
    riff_size_ = size;
    return *this;
}

Bytes WebpBuilder::build() const {
    Bytes out = bytes_of("RIFF");
    // The 4 counts "WEBP"; a lone vp8() chunk takes 8 + 18 bytes, which gives 30.
    put_u32(out, riff_size_set_ ? riff_size_ : static_cast<std::uint32_t>(4 + chunks_.size()), le);
    append(out, "WEBP");
    append(out, chunks_);
    return out;
}

}  // namespace korvane::test
