#pragma once
// Decoding a source with Qt and encoding it as JPEG or PNG at the same pixel grid, for
// the conversions that cannot be lossless.

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "check/core/conversion/conversion_failure.hpp"
#include "check/core/formats/image_info.hpp"

namespace korvane {

// The most memory a decoded picture may take; Qt's own default (128 MB) stops at about
// 6000 x 5600 RGBA.
inline constexpr std::int64_t decode_limit_bytes = std::int64_t{1} << 30;

// Decodes `source` (refusing a JPEG or PNG whose data are not whole before any decoder
// sees it) and encodes it as
// `target` (Jpeg at quality 100, or Png), keeping width, height and colour layout: grey
// stays grey, a palette stays a palette and 16 bits stay 16 bits in PNG. The stored
// pixel grid is kept (no orientation applied) and the colour profile goes along. Refuses
// what the target cannot hold (alpha, a palette or more than 8 bits into JPEG; CMYK into
// PNG) and a picture over decode_limit_bytes, before anything is allocated for it. The result declares
// 300 DPI as far as Qt writes it; the caller adds Exif and retags it.
// `info` is the engine's reading of the source's headers: its pixel size decides the
// limit even where the decoder cannot read the size (libjpeg stops at 65500 pixels).
std::variant<std::vector<std::uint8_t>, ConversionFailure> reencode(std::span<const std::uint8_t> source,
                                                                    const ImageInfo& info, Format target);

}  // namespace korvane
