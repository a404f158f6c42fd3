#pragma once
// Reads an image file's headers from its bytes: JPEG, PNG, TIFF, BMP, WebP, GIF.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "core/formats/image_info.hpp"

namespace korvane {

enum class HeaderError {
    NotAnImage,  // no format Korvane reads starts like this
    Damaged,     // a known format, but its headers are cut short or contradict themselves
    TextTooLarge,  // a compressed text that declares a resolution would inflate past max_inflated_text
    TextsTooLarge, // the compressed texts that declare one would inflate past max_inflated_texts together
};

using HeaderResult = std::variant<ImageInfo, HeaderError>;

// The format, the stored pixel size (never 0) and every field that declares a resolution.
// Reads only as far as the headers need; never reads past `bytes`, never loops unbounded.
// A length, offset or count that points past the end, a loop of TIFF IFDs, a size of 0 or
// beyond the format's limit are Damaged; bytes no reader here recognises are NotAnImage.
HeaderResult read_image_header(std::span<const std::uint8_t> bytes);

// The format whose signature `bytes` start with (their first 12 bytes settle it), as
// read_image_header() tells them apart; nullopt for none.
std::optional<Format> format_by_signature(std::span<const std::uint8_t> bytes);

}  // namespace korvane
