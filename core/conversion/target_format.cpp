/*
 * Maps a file name's extension to a format through a lower-case table, after folding the
 * extension's ASCII capitals.
 */
#include "core/conversion/target_format.hpp"

#include <array>
#include <string>
#include <utility>

namespace korvane {

std::optional<Format> target_format(const std::filesystem::path& target) {
    static const std::array<std::pair<std::u8string_view, Format>, 7> extensions{{
        {u8".jpg", Format::Jpeg},
        {u8".jpeg", Format::Jpeg},
        {u8".png", Format::Png},
        {u8".tif", Format::Tiff},
        {u8".tiff", Format::Tiff},
        {u8".webp", Format::Webp},
        {u8".bmp", Format::Bmp},
    }};
    // Only the last suffix counts: "a.tif.png" gives ".png", and a name without one gives an empty
    // string that matches no entry.
    std::u8string extension = target.extension().u8string();
    for (char8_t& c : extension) {
        if (c >= u8'A' && c <= u8'Z') c = static_cast<char8_t>(c - u8'A' + u8'a');
    }
    for (const auto& [name, format] : extensions) {
        if (extension == name) return format;
    }
    return std::nullopt;
}

}  // namespace korvane
