#pragma once
// Qt's image codecs for korvane-check, in a module of their own: loading Qt costs a
// process more time than analysing a file takes, so it is loaded only by a conversion
// that must decode and encode.

#include "check/core/conversion/conversion.hpp"

namespace korvane {

// The symbol the module exports: it hands out its re-encoding function.
using ReencodeFunction = std::variant<std::vector<std::uint8_t>, ConversionFailure> (*)(
    std::span<const std::uint8_t> source, const ImageInfo& info, Format target);
inline constexpr const char* codecs_entry_point = "korvane_reencode_function";

// A re-encoder that loads the module beside the running program on first use; without
// one (a build without Qt, or the module missing) it is empty and conversions between
// formats are refused with NoEncoder.
Reencoder codecs_module_reencoder();

}  // namespace korvane
