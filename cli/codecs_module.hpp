#pragma once
// Qt's image decoders for korvane-check, in a module of their own: loading Qt costs a
// process more time than analysing a file takes, so it is loaded only by a conversion
// from a format the engine cannot decode itself (TIFF, BMP, WebP, GIF).

#include "check/core/conversion/conversion.hpp"

namespace korvane {

// The symbol the module exports: it hands out its decoding function.
using DecodeFunction = std::variant<DecodedPicture, ConversionFailure> (*)(std::span<const std::uint8_t> source,
                                                                           const ImageInfo& info, Format target);
inline constexpr const char* codecs_entry_point = "korvane_decode_function";

// A decoder that loads the module beside the running program on first use; without one
// (a build without Qt, or the module missing) it is empty and conversions from those
// formats are refused with NoEncoder.
PictureDecoder codecs_module_decoder();

}  // namespace korvane
