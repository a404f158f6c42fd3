/*
 * Appends PNG chunks to one growing buffer, so calls can be chained and their order is the order
 * in the file. Typed methods assemble a chunk's body and pass it to chunk, which adds the length
 * and CRC and hands over to chunk_raw. ihdr also records the picture's size and bits per pixel,
 * from which image_data works out its rows, so ihdr has to be called first.
 */
#include "tests/support/png_builder.hpp"

#include "core/formats/byte_order.hpp"
#include "core/io/crc32.hpp"

#include <algorithm>
#include <cstdio>

#include <zlib.h>

namespace korvane::test {

std::uint32_t png_chunk_crc(std::string_view type, const Bytes& data) {
    // A chunk's CRC covers its type and data but not its length. The CRC of the type seeds the
    // second call, which carries on as if both were one run of bytes.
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
    // Flipping every bit makes sure that the stored CRC differs from the right one.
    return chunk_raw(type, static_cast<std::uint32_t>(data.size()), data, ~png_chunk_crc(type, data));
}

PngBuilder& PngBuilder::raw(const Bytes& bytes) {
    append(out_, bytes);
    return *this;
}

PngBuilder& PngBuilder::ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth,
                             std::uint8_t colour_type) {
    width_ = width, height_ = height;
    // Samples per pixel, indexed by colour type; 1 and 5 are not defined and give 0. Type 6 at
    // depth 8 makes 32 bits per pixel.
    const unsigned channels[] = {1, 0, 3, 1, 2, 0, 4};
    bits_per_pixel_ = bit_depth * (colour_type < 7 ? channels[colour_type] : 0);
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
    // The length is given because the text ends in two zero bytes, where a plain literal would be
    // cut.
    Bytes d = with_exif_prefix ? bytes_of(std::string_view("Exif\0\0", 6)) : Bytes{};
    append(d, tiff);
    return chunk("eXIf", d);
}

PngBuilder& PngBuilder::idat() { return chunk("IDAT", Bytes{0x78, 0x9C, 0x03, 0x00}); }

PngBuilder& PngBuilder::image_data(std::size_t chunk_size, bool deflated) {
    // One filter byte, then the pixels rounded up to whole bytes: ten pixels of 1 bit give 1 + 2 =
    // 3.
    const std::size_t row = 1 + (std::size_t{width_} * bits_per_pixel_ + 7) / 8;
    const std::size_t size = row * height_;
    Bytes rows(size);
    for (std::size_t i = 0; i < size; ++i) rows[i] = i % row == 0 ? 0 : static_cast<std::uint8_t>(i * 7 + i / 251);
    Bytes stream{0x78, 0x01};
    if (deflated) {
        // compressBound is the worst case. compress2 sets `length` to what it really wrote, zlib
        // header included, so the two bytes put in above are overwritten and the second resize
        // trims the rest.
        uLongf length = compressBound(static_cast<uLong>(size));
        stream.resize(length);
        compress2(stream.data(), &length, rows.data(), static_cast<uLong>(size), 9);
        stream.resize(length);
    }
    // A stored block holds at most 65535 bytes, as its length field has 16 bits: 70000 bytes
    // become blocks of 65535 and 4465. The test for 0 lets an empty picture have its one final
    // block.
    for (std::size_t at = 0; !deflated && (at == 0 || at < size);) {
        const std::size_t n = std::min<std::size_t>(size - at, 0xFFFF);
        stream.push_back(at + n == size ? 1 : 0);  // stored; the last block says so
        put_u16(stream, static_cast<std::uint16_t>(n), ByteOrder::Little);
        put_u16(stream, static_cast<std::uint16_t>(~n), ByteOrder::Little);
        stream.insert(stream.end(), rows.begin() + static_cast<std::ptrdiff_t>(at),
                      rows.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        // With no bytes to store `at` stays 0, and the loop would never end without this.
        if (n == 0) break;
    }
    if (!deflated) {
        // A zlib stream ends with the Adler-32 of the uncompressed bytes, high byte first.
        // compress2 adds its own, so only the stored form needs it here.
        put_u32(stream, static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0), rows.data(), static_cast<uInt>(size))),
                ByteOrder::Big);
    }
    // The stream is cut without regard to rows or blocks, since a reader joins the IDATs first.
    // `chunk_size` must not be 0, or `at` would not advance.
    for (std::size_t at = 0; at < stream.size(); at += chunk_size) {
        chunk("IDAT", Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                            stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + chunk_size))));
    }
    return *this;
}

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
    // The zero byte ends the keyword in all three kinds.
    d.push_back(0);
    const bool compressed = kind == Text::zTXt || kind == Text::iTXt_compressed;
    if (kind == Text::zTXt) d.push_back(0);  // method: zlib
    if (kind == Text::iTXt || kind == Text::iTXt_compressed) {
        // iTXt has a flag for compression and then the method byte, which is present even when the
        // text is plain.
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
        // 36 bytes make 72 digits. A last byte that also fills its line gets one newline, not two,
        // and an empty profile gets no hex line.
        if (i % 36 == 35 || i + 1 == profile.size()) text += '\n';
    }
    return text;
}

PngBuilder& PngBuilder::raw_profile(Text kind, std::string_view name, const Bytes& profile) {
    return text(kind, "Raw profile type " + std::string(name), raw_profile_text(name, profile));
}

}  // namespace korvane::test
