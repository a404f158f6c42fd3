#pragma once
// Asking ExifTool and ImageMagick what a written file declares.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane::test {

// Whether `tool` can be found on the PATH.
bool have_tool(const std::string& tool);

// Standard output of `command`, or nullopt when it could not run or exited non-zero.
std::optional<std::string> run_command(const std::string& command);

// One resolution-related value as ExifTool reports it: group ("JFIF", "IFD0", "XMP-tiff",
// "Photoshop", "PNG-pHYs" ...), tag and numeric value.
struct ExifToolValue {
    std::string group;
    std::string tag;
    std::string value;
};
std::vector<ExifToolValue> exiftool_resolution_values(const std::filesystem::path& file);

// Every tag ExifTool reads from `file` (-a -G1 -s -n: duplicates kept, numbers as stored).
std::vector<ExifToolValue> exiftool_tags(const std::filesystem::path& file);

// The bytes ExifTool extracts for `tag` ("ICC_Profile", "XMP", "IPTC"), as -b gives them.
std::optional<std::string> exiftool_binary(const std::filesystem::path& file, const std::string& tag);

// ImageMagick's resolution in dots per inch on both axes (from %x %y %U).
std::optional<std::pair<double, double>> imagemagick_dpi(const std::filesystem::path& file);

}  // namespace korvane::test
