/*
 * Builds JPEG and PNG files in memory by appending to one byte vector from the first signature
 * byte to the end marker. Small writers emit big-endian fields for the JPEG and PNG structure and
 * little-endian ones for the Exif block. Pseudo-random bytes stand in for compressed pixels, so
 * the structure can be walked but the data encodes no picture. The generator starts from a fixed
 * state in each call, so equal arguments give equal files.
 */
#include "bench/synthetic_images.hpp"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <string_view>

#include "core/io/crc32.hpp"

namespace korvane::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Byte by byte: GCC 12 at -O3 reports a false overflow for vector::insert of short ranges.
void put(Bytes& out, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) out.push_back(b);
}

void put_text(Bytes& out, std::string_view text) {
    for (const char c : text) out.push_back(static_cast<std::uint8_t>(c));
}

// Keeps the low 16 bits only: a value of 70000 would be written as 4464.
void put_be16(Bytes& out, std::uint32_t v) { put(out, {std::uint8_t(v >> 8), std::uint8_t(v)}); }

void put_be32(Bytes& out, std::uint32_t v) {
    put(out, {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

void put_le16(Bytes& out, std::uint32_t v) { put(out, {std::uint8_t(v), std::uint8_t(v >> 8)}); }

void put_le32(Bytes& out, std::uint32_t v) {
    put(out, {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
}

// Deterministic, so every run walks the same bytes.
struct Noise {
    // The seed must not be zero, since shifts and XORs would then yield zero forever.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    std::uint8_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint8_t>(state >> 32);
    }
};

// A little-endian TIFF with IFD0 holding XResolution, YResolution (72/1) and the unit (inch).
Bytes exif_payload() {
    Bytes t;
    put_text(t, "II");
    put_le16(t, 42);
    put_le32(t, 8);
    put_le16(t, 3);
    // Offset of the first rational from the start of the TIFF data: header 8, entry count 2, three
    // entries of 12, next-IFD link 4, so 50. The second follows 8 bytes on, at 58.
    const std::uint32_t rationals = 8 + 2 + 3 * 12 + 4;
    put_le16(t, 0x011A), put_le16(t, 5), put_le32(t, 1), put_le32(t, rationals);
    put_le16(t, 0x011B), put_le16(t, 5), put_le32(t, 1), put_le32(t, rationals + 8);
    // A SHORT sits in the entry itself; little-endian order puts the 2 in the first two bytes of
    // the value field, where readers expect it.
    put_le16(t, 0x0128), put_le16(t, 3), put_le32(t, 1), put_le32(t, 2);
    put_le32(t, 0);
    put_le32(t, 72), put_le32(t, 1), put_le32(t, 72), put_le32(t, 1);
    return t;
}

void put_png_chunk(Bytes& out, std::string_view type, std::span<const std::uint8_t> data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    // The CRC covers type and data but not the length, so it starts here.
    const std::size_t crc_from = out.size();
    put_text(out, type);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, crc32(std::span<const std::uint8_t>(out).subspan(crc_from)));
}

}  // namespace

Bytes make_jpeg(std::uint32_t width, std::uint32_t height, std::size_t data_bytes) {
    Bytes out;
    // Random data needs stuffing about once in 256 bytes; reserving twice that avoids regrowth.
    out.reserve(data_bytes + data_bytes / 128 + 1024);
    put(out, {0xFF, 0xD8});
    put(out, {0xFF, 0xE0});
    put_be16(out, 16);
    put_text(out, std::string_view("JFIF\0", 5));
    put(out, {1, 2, 1});
    put_be16(out, 72), put_be16(out, 72);
    put(out, {0, 0});

    const Bytes exif = exif_payload();
    put(out, {0xFF, 0xE1});
    // A segment length counts its own two bytes but not the marker: 2 + 6 + 66 = 74.
    put_be16(out, static_cast<std::uint32_t>(2 + 6 + exif.size()));
    put_text(out, std::string_view("Exif\0\0", 6));
    out.insert(out.end(), exif.begin(), exif.end());

    put(out, {0xFF, 0xDB});
    put_be16(out, 67);
    put(out, {0});
    for (int i = 0; i < 64; ++i) out.push_back(static_cast<std::uint8_t>(1 + i / 8));

    put(out, {0xFF, 0xC0});
    put_be16(out, 17);
    put(out, {8});
    put_be16(out, height), put_be16(out, width);
    put(out, {3, 1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0});

    put(out, {0xFF, 0xC4});
    put_be16(out, 2 + 1 + 16 + 1);
    put(out, {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

    put(out, {0xFF, 0xDA});
    put_be16(out, 12);
    put(out, {3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0});
    Noise noise;
    for (std::size_t i = 0; i < data_bytes; ++i) {
        const std::uint8_t b = noise.next();
        out.push_back(b);
        if (b == 0xFF) out.push_back(0x00);  // stuffing, as every encoder writes it
    }
    put(out, {0xFF, 0xD9});
    return out;
}

Bytes make_png(std::uint32_t width, std::uint32_t height, std::size_t data_bytes) {
    Bytes out;
    // Each 64 KiB chunk adds 12 bytes of framing; this reserves 16 for it.
    out.reserve(data_bytes + data_bytes / 4096 + 1024);
    put(out, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});

    Bytes ihdr;
    put_be32(ihdr, width), put_be32(ihdr, height);
    put(ihdr, {8, 2, 0, 0, 0});
    put_png_chunk(out, "IHDR", ihdr);

    Bytes phys;
    put_be32(phys, 2835), put_be32(phys, 2835);
    put(phys, {1});
    put_png_chunk(out, "pHYs", phys);

    constexpr std::size_t chunk = 64 * 1024;
    Noise noise;
    Bytes idat(chunk);
    for (std::size_t done = 0; done < data_bytes; done += chunk) {
        // The last chunk takes the remainder: 100000 bytes become chunks of 65536 and 34464.
        const std::size_t n = std::min(chunk, data_bytes - done);
        idat.resize(n);
        for (auto& b : idat) b = noise.next();
        put_png_chunk(out, "IDAT", idat);
    }
    put_png_chunk(out, "IEND", {});
    return out;
}

}  // namespace korvane::bench
