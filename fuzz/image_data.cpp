/*
 * Picks out the bytes that must be equal before and after a retag. The signature decides between
 * two walks: the JPEG one skips segments up to the first SOS and keeps the rest, the PNG one
 * copies chunk by chunk. Both give up with an empty result, which check_retag_once takes as
 * nothing to compare.
 */
#include "fuzz/image_data.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace korvane::fuzz {
namespace {

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

std::vector<std::uint8_t> jpeg_data(std::span<const std::uint8_t> b) {
    std::size_t at = 2;
    while (at + 1 < b.size()) {
        if (b[at] != 0xFF) return {};
        const std::uint8_t marker = b[at + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        if (marker == 0xDA) return {b.begin() + static_cast<std::ptrdiff_t>(at), b.end()};
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length follows
            at += 2;
            continue;
        }
        if (marker == 0xD9 || at + 3 >= b.size()) return {};
        const std::size_t length = std::size_t{b[at + 2]} << 8 | b[at + 3];
        if (length < 2) return {};
        // The length counts its own two bytes but not the marker's: FF E0 00 10 at offset 2 has
        // length 16, so the next marker is at 2 + 2 + 16 = 20. A length past the end ends the loop
        // with an empty result.
        at += 2 + length;
    }
    return {};
}

std::vector<std::uint8_t> png_data(std::span<const std::uint8_t> b) {
    std::vector<std::uint8_t> kept;
    std::size_t at = 8;
    while (at + 12 <= b.size()) {
        const std::uint64_t length = be32(b, at);
        // The loop condition guarantees the 12 bytes of length, type and CRC, so this subtraction
        // cannot wrap, and the sum below stays within the file.
        if (length > b.size() - at - 12) return {};
        const std::size_t end = at + 12 + static_cast<std::size_t>(length);
        const auto type = b.subspan(at + 4, 4);
        // Text chunks whose keyword (with its NUL) names something that declares a resolution.
        static constexpr const char* text_keywords[] = {
            "XML:com.adobe.xmp",     "Raw profile type exif", "Raw profile type APP1", "Raw profile type xmp",
            "tiff:XResolution",      "tiff:YResolution",      "tiff:ResolutionUnit"};
        const bool text = std::memcmp(type.data(), "tEXt", 4) == 0 || std::memcmp(type.data(), "zTXt", 4) == 0 ||
                          std::memcmp(type.data(), "iTXt", 4) == 0;
        const bool declaring_text =
            text && std::any_of(std::begin(text_keywords), std::end(text_keywords), [&](const char* keyword) {
                // The NUL is compared too, so a longer keyword that merely starts the same does
                // not match. "tiff:XResolution" needs 17 bytes, and a shorter chunk is never
                // compared.
                const std::size_t size = std::strlen(keyword) + 1;
                return length >= size && std::memcmp(b.data() + at + 8, keyword, size) == 0;
            });
        const bool resolution_chunk =
            std::memcmp(type.data(), "pHYs", 4) == 0 || std::memcmp(type.data(), "eXIf", 4) == 0 || declaring_text;
        if (!resolution_chunk) kept.insert(kept.end(), b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(end));
        if (std::memcmp(type.data(), "IEND", 4) == 0) {
            kept.insert(kept.end(), b.begin() + static_cast<std::ptrdiff_t>(end), b.end());
            return kept;
        }
        at = end;
    }
    // Without an IEND the chunks kept so far are dropped, since a partial copy would look like a
    // full one.
    return {};
}

}  // namespace

std::vector<std::uint8_t> image_data(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return jpeg_data(bytes);
    if (bytes.size() >= 8 && std::equal(png_signature.begin(), png_signature.end(), bytes.begin())) return png_data(bytes);
    return {};
}

}  // namespace korvane::fuzz
