/*
 * Inserts metadata into finished image files by copying the bytes before an insertion point, then
 * the new blocks, then the rest unchanged. For JPEG and PNG the caller supplies the file, and
 * with_exif() chooses between the two; the BMP and GIF functions start from the small files of
 * their builders. The insertion points are fixed offsets, so they depend on the layout of the
 * input.
 */
#include "tests/support/metadata_splice.hpp"

#include <algorithm>
#include <stdexcept>

#include "tests/support/bmp_builder.hpp"
#include "tests/support/gif_builder.hpp"
#include "tests/support/png_builder.hpp"

namespace korvane::test {
namespace {

// Sub-blocks of at most 255 bytes and the terminator.
Bytes gif_sub_blocks(const Bytes& data) {
    Bytes out;
    // 600 bytes become blocks of 255, 255 and 90; empty data gives the terminator alone.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
    return out;
}

}  // namespace

Bytes with_jpeg_segments(const Bytes& jpeg, const std::vector<std::pair<std::uint8_t, Bytes>>& segments) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) throw std::runtime_error("not a JPEG");
    std::size_t at = 2;
    // The marker alone is not enough: the identifier after the length field must be JFIF too,
    // otherwise the segments go right after SOI.
    const bool jfif = jpeg.size() > 11 && jpeg[2] == 0xFF && jpeg[3] == 0xE0 && Bytes(jpeg.begin() + 6, jpeg.begin() + 11) == bytes_of(std::string_view("JFIF\0", 5));
    // The length leaves out the two marker bytes. A usual APP0 of length 16 moves `at` from 2 to
    // 20.
    if (jfif) at += 2 + ((std::size_t{jpeg[4]} << 8) | jpeg[5]);
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
    for (const auto& [marker, payload] : segments) {
        // With the length field's own two bytes, 65533 reaches the 16-bit maximum of 65535.
        if (payload.size() > 65533) throw std::runtime_error("payload too long for a segment");
        out.push_back(0xFF);
        out.push_back(marker);
        out.push_back(static_cast<std::uint8_t>((payload.size() + 2) >> 8));
        out.push_back(static_cast<std::uint8_t>(payload.size() + 2));
        append(out, payload);
    }
    append(out, std::span<const std::uint8_t>(jpeg).subspan(at));
    return out;
}

Bytes with_png_chunks(const Bytes& png, const std::vector<std::pair<std::string_view, Bytes>>& chunks) {
    // The signature, then IHDR's length, type and CRC (4 bytes each) and its 13 bytes of data: 33.
    constexpr std::size_t after_ihdr = 8 + 12 + 13;
    if (png.size() < after_ihdr || png[1] != 'P' || png[12] != 'I' || png[13] != 'H') throw std::runtime_error("not a PNG");
    PngBuilder added;
    for (const auto& [type, data] : chunks) added.chunk(type, data);
    // Going through PngBuilder gives the chunks their lengths and CRCs; its 8-byte signature is
    // dropped below.
    const Bytes built = added.build();  // the signature, then the chunks
    Bytes out(png.begin(), png.begin() + after_ihdr);
    append(out, std::span<const std::uint8_t>(built).subspan(8));
    append(out, std::span<const std::uint8_t>(png).subspan(after_ihdr));
    return out;
}

Bytes with_exif(const Bytes& encoded, const Bytes& tiff) {
    // The first byte decides; whatever is not FF is taken for a PNG, and with_png_chunks() throws
    // if it is none.
    if (encoded.size() > 1 && encoded[0] == 0xFF) {
        return with_jpeg_segments(encoded, {{0xE1, concat(bytes_of(std::string_view("Exif\0\0", 6)), tiff)}});
    }
    return with_png_chunks(encoded, {{"eXIf", tiff}});
}

// A 1 x 1 BMP with a BITMAPV5HEADER whose colour space is an embedded profile ("MBED"),
// the profile after the pixels; `claimed` overrides the size the header gives.
Bytes bmp_with_icc(const Bytes& icc, std::optional<std::uint32_t> claimed) {
    Bytes bmp = bmp_file(1, 1, 2835, 2835, 124);
    const std::size_t info = 14;
    // The tag is a little-endian number, so its letters stand reversed in the file.
    for (int i = 0; i < 4; ++i) bmp[info + 56 + i] = static_cast<std::uint8_t>("DEBM"[i]);
    // The profile offset counts from the info header, not from the start of the file: 142 - 14 =
    // 128.
    const auto offset = static_cast<std::uint32_t>(bmp.size() - info);
    const auto size = claimed.value_or(static_cast<std::uint32_t>(icc.size()));
    for (int i = 0; i < 4; ++i) {
        bmp[info + 112 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
        bmp[info + 116 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    return concat(bmp, icc);
}

// A 1 x 1 GIF with application extensions before its image: the ICC profile in
// sub-blocks, the XMP packet as the XMP specification stores it (its bytes as they are,
// then the 257-byte magic trailer and the terminator).
Bytes gif_with(const std::optional<Bytes>& icc, const std::optional<std::string>& xmp, bool trailer) {
    const Bytes plain = gif_file(1, 1);
    Bytes extensions;
    if (icc) append(extensions, concat(concat(Bytes{0x21, 0xFF, 11}, bytes_of("ICCRGBG1012")), gif_sub_blocks(*icc)));
    if (xmp) {
        append(extensions, concat(Bytes{0x21, 0xFF, 11}, bytes_of("XMP DataXMP")));
        // Not split into sub-blocks, so a reader that walks them takes packet bytes for lengths.
        append(extensions, *xmp);
        if (trailer) {
            extensions.push_back(1);
            // Wherever such a reader lands in this run, a byte v is followed by exactly v more, so
            // its next step reaches the terminator.
            for (int v = 255; v >= 0; --v) extensions.push_back(static_cast<std::uint8_t>(v));
        }
        extensions.push_back(0);
    }
    // Signature and screen descriptor take 13 bytes, the two-entry colour table 6.
    const std::size_t after_colour_table = 13 + 6;
    return concat(concat(Bytes(plain.begin(), plain.begin() + after_colour_table), extensions),
                  Bytes(plain.begin() + after_colour_table, plain.end()));
}

}  // namespace korvane::test
