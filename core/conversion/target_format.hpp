#pragma once
// Which format a file name asks for.

#include <filesystem>
#include <optional>

#include "core/formats/image_info.hpp"

namespace korvane {

// JPEG for .jpg and .jpeg, PNG for .png, TIFF for .tif and .tiff, WebP for .webp, BMP for
// .bmp, in any mix of capitals; nullopt for anything else (GIF included: it holds no
// resolution to declare).
std::optional<Format> target_format(const std::filesystem::path& target);

}  // namespace korvane
