#pragma once
// Builds WebP files: a RIFF "WEBP" container with chunks, its size fields filled in.
//
//     Bytes webp = WebpBuilder().vp8x(600, 400, true).vp8(600, 400).exif(tiff).build();

#include <cstdint>
#include <string_view>

#include "tests/support/bytes.hpp"

namespace korvane::test {

class WebpBuilder {
public:
    // A chunk of 4-character `type` and `data` (padded to an even size).
    WebpBuilder& chunk(std::string_view type, const Bytes& data);
    // A chunk whose size field holds `size` as it is.
    WebpBuilder& chunk_raw(std::string_view type, std::uint32_t size, const Bytes& data);

    // VP8X with the canvas size (stored minus one, 24 bits each) and the EXIF flag.
    WebpBuilder& vp8x(std::uint32_t canvas_width, std::uint32_t canvas_height, bool exif_flag = true);
    // A lossy key frame header of the given size (14 bits each).
    WebpBuilder& vp8(std::uint16_t width, std::uint16_t height);
    // A lossless header of the given size (1 to 16384 each).
    WebpBuilder& vp8l(std::uint32_t width, std::uint32_t height);
    // EXIF with `tiff`, or "Exif\0\0" then `tiff` when `with_exif_prefix`.
    WebpBuilder& exif(const Bytes& tiff, bool with_exif_prefix = false);

    // "RIFF", the size of all that follows it, "WEBP", the chunks; the RIFF size as given
    // when `riff_size` is set.
    Bytes build() const;
    WebpBuilder& riff_size(std::uint32_t size);

private:
    Bytes chunks_;
    bool riff_size_set_ = false;
    std::uint32_t riff_size_ = 0;
};

}  // namespace korvane::test
