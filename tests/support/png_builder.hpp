#pragma once
// Builds PNG files chunk by chunk, each with its length and a correct CRC unless told not to.
//
//     Bytes png = PngBuilder().ihdr(600, 400).phys(11811, 11811, 1).idat().iend().build();
//
// The 8-byte signature comes first; the chunks follow in the order of the calls.
// Nothing else is checked (a pHYs after IDAT, two IHDRs, a bad CRC are all possible).

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/bytes.hpp"

namespace korvane::test {

class PngBuilder {
public:
    PngBuilder();  // starts with the signature

    // A chunk of 4-character `type` with `data`, its length and its CRC.
    PngBuilder& chunk(std::string_view type, const Bytes& data);
    // The same with the length field and the CRC as given.
    PngBuilder& chunk_raw(std::string_view type, std::uint32_t length, const Bytes& data, std::uint32_t crc);
    // The same with a CRC that does not match.
    PngBuilder& chunk_bad_crc(std::string_view type, const Bytes& data);
    PngBuilder& raw(const Bytes& bytes);

    // IHDR: width, height, bit depth 8, colour type 2 (RGB) unless given.
    PngBuilder& ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth = 8,
                     std::uint8_t colour_type = 2);
    // pHYs: pixels per unit on each axis, unit 1 metre or 0 unknown (an aspect ratio).
    PngBuilder& phys(std::uint32_t x, std::uint32_t y, std::uint8_t unit);
    // eXIf with `tiff`, or "Exif\0\0" then `tiff` when `with_exif_prefix`.
    PngBuilder& exif(const Bytes& tiff, bool with_exif_prefix = false);
    // An IDAT with a few bytes (not a valid zlib stream: no reader of headers decodes it).
    PngBuilder& idat();
    // Image data that decode: IDATs of at most `chunk_size` bytes holding one zlib stream
    // of every row of the last ihdr()'s picture, not interlaced, each row with filter
    // type 0 and samples of a pattern; in stored blocks, so that the stream is as large
    // as the picture, unless `deflated`.
    PngBuilder& image_data(std::size_t chunk_size = 8192, bool deflated = false);
    PngBuilder& iend();

    // A text chunk: tEXt, zTXt, or iTXt uncompressed or compressed (empty language and
    // translated keyword), holding `keyword` and `text` (compressed with zlib's compress()).
    enum class Text { tEXt, zTXt, iTXt, iTXt_compressed };
    PngBuilder& text(Text kind, std::string_view keyword, std::string_view text);
    // A raw profile as ImageMagick writes one: keyword "Raw profile type " + `name`, text
    // "\n" + name + "\n" + the byte count in eight columns + "\n" + hex, 72 digits a line.
    PngBuilder& raw_profile(Text kind, std::string_view name, const Bytes& profile);

    Bytes build() const { return out_; }

private:
    Bytes out_;
    std::uint32_t width_ = 0, height_ = 0;
    unsigned bits_per_pixel_ = 0;
};

// A raw profile's text as ImageMagick writes it (see PngBuilder::raw_profile).
std::string raw_profile_text(std::string_view name, const Bytes& profile);

// The CRC stored after a chunk of `type` and `data`.
std::uint32_t png_chunk_crc(std::string_view type, const Bytes& data);

}  // namespace korvane::test
