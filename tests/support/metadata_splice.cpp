#include "tests/support/metadata_splice.hpp"

#include <stdexcept>

#include "tests/support/png_builder.hpp"

namespace korvane::test {

Bytes with_jpeg_segments(const Bytes& jpeg, const std::vector<std::pair<std::uint8_t, Bytes>>& segments) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) throw std::runtime_error("not a JPEG");
    std::size_t at = 2;
    const bool jfif = jpeg.size() > 11 && jpeg[2] == 0xFF && jpeg[3] == 0xE0 && Bytes(jpeg.begin() + 6, jpeg.begin() + 11) == bytes_of(std::string_view("JFIF\0", 5));
    if (jfif) at += 2 + ((std::size_t{jpeg[4]} << 8) | jpeg[5]);
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
    for (const auto& [marker, payload] : segments) {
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
    constexpr std::size_t after_ihdr = 8 + 12 + 13;
    if (png.size() < after_ihdr || png[1] != 'P' || png[12] != 'I' || png[13] != 'H') throw std::runtime_error("not a PNG");
    PngBuilder added;
    for (const auto& [type, data] : chunks) added.chunk(type, data);
    const Bytes built = added.build();  // the signature, then the chunks
    Bytes out(png.begin(), png.begin() + after_ihdr);
    append(out, std::span<const std::uint8_t>(built).subspan(8));
    append(out, std::span<const std::uint8_t>(png).subspan(after_ihdr));
    return out;
}

Bytes with_exif(const Bytes& encoded, const Bytes& tiff) {
    if (encoded.size() > 1 && encoded[0] == 0xFF) {
        return with_jpeg_segments(encoded, {{0xE1, concat(bytes_of(std::string_view("Exif\0\0", 6)), tiff)}});
    }
    return with_png_chunks(encoded, {{"eXIf", tiff}});
}

}  // namespace korvane::test
