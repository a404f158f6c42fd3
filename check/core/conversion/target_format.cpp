/*
 * Picks a format from a path's last extension, folding ASCII capitals only, so "a.PNG" gives Png
 * while "a.png.txt" or a name without extension gives nothing.
 */
#include "check/core/conversion/target_format.hpp"

#include <string>

namespace korvane {

std::optional<Format> target_format(const std::filesystem::path& target) {
    std::u8string extension = target.extension().u8string();
    for (char8_t& c : extension) {
        if (c >= u8'A' && c <= u8'Z') c = static_cast<char8_t>(c - u8'A' + u8'a');
    }
    if (extension == u8".jpg" || extension == u8".jpeg") return Format::Jpeg;
    if (extension == u8".png") return Format::Png;
    return std::nullopt;
}

}  // namespace korvane
