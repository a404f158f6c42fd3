#include "tests/support/png_builder.hpp"

#include "core/formats/byte_order.hpp"
#include "core/io/crc32.hpp"

#include <cstdio>

#include <zlib.h>

namespace korvane::test {

std::uint32_t png_chunk_crc(std::string_view type, const Bytes& data) {
    return crc32(data, crc32(bytes_of(type)));
}

PngBuilder::PngBuilder() : out_{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A} {}

PngBuilder& PngBuilder::chunk(std::string_view type, const Bytes& data) {
    return chunk_raw(type, static_cast<std::uint32_t>(data.size()), data, png_chunk_crc(type, data));
}

PngBuilder& PngBuilder::chunk_raw(std::string_view type, std::uint32_t length, const Bytes& data, std::uint32_t crc) {
    put_u32(out_, length, ByteOrder::Big);
    append(out_, type);
    append(out_, data);
    put_u32(out_, crc, ByteOrder::Big);
    return *this;
}

PngBuilder& PngBuilder::chunk_bad_crc(std::string_view type, const Bytes& data) {
    return chunk_raw(type, static_cast<std::uint32_t>(data.size()), data, ~png_chunk_crc(type, data));
}

PngBuilder& PngBuilder::raw(const Bytes& bytes) {
    append(out_, bytes);
    return *this;
}

PngBuilder& PngBuilder::ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth,
                             std::uint8_t colour_type) {
    Bytes d;
    put_u32(d, width, ByteOrder::Big);
    put_u32(d, height, ByteOrder::Big);
    d.push_back(bit_depth);
    d.push_back(colour_type);
    d.push_back(0);  // deflate
    d.push_back(0);  // adaptive filtering
    d.push_back(0);  // no interlace
    return chunk("IHDR", d);
}

PngBuilder& PngBuilder::phys(std::uint32_t x, std::uint32_t y, std::uint8_t unit) {
    Bytes d;
    put_u32(d, x, ByteOrder::Big);
    put_u32(d, y, ByteOrder::Big);
    d.push_back(unit);
    return chunk("pHYs", d);
}

PngBuilder& PngBuilder::exif(const Bytes& tiff, bool with_exif_prefix) {
    Bytes d = with_exif_prefix ? bytes_of(std::string_view("Exif\0\0", 6)) : Bytes{};
    append(d, tiff);
    return chunk("eXIf", d);
}

PngBuilder& PngBuilder::idat() { return chunk("IDAT", Bytes{0x78, 0x9C, 0x03, 0x00}); }

PngBuilder& PngBuilder::iend() { return chunk("IEND", {}); }

namespace {

Bytes zlib_compressed(std::string_view text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    Bytes out(size);
    compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
    out.resize(size);
    return out;
}

}  // namespace

PngBuilder& PngBuilder::text(Text kind, std::string_view keyword, std::string_view text) {
    Bytes d = bytes_of(keyword);
    d.push_back(0);
    const bool compressed = kind == Text::zTXt || kind == Text::iTXt_compressed;
    if (kind == Text::zTXt) d.push_back(0);  // method: zlib
    if (kind == Text::iTXt || kind == Text::iTXt_compressed) {
        d.push_back(compressed ? 1 : 0);
        d.push_back(0);
        d.push_back(0);  // no language tag
        d.push_back(0);  // no translated keyword
    }
    append(d, compressed ? zlib_compressed(text) : bytes_of(text));
    return chunk(kind == Text::tEXt ? "tEXt" : kind == Text::zTXt ? "zTXt" : "iTXt", d);
}

std::string raw_profile_text(std::string_view name, const Bytes& profile) {
    char count[16];
    std::snprintf(count, sizeof count, "%8zu", profile.size());
    std::string text = "\n";
    text += name;
    text += '\n';
    text += count;
    text += '\n';
    for (std::size_t i = 0; i < profile.size(); ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", profile[i]);
        text += hex;
        if (i % 36 == 35 || i + 1 == profile.size()) text += '\n';
    }
    return text;
}

PngBuilder& PngBuilder::raw_profile(Text kind, std::string_view name, const Bytes& profile) {
    return text(kind, "Raw profile type " + std::string(name), raw_profile_text(name, profile));
}

}  // namespace korvane::test
