#pragma once
// What a folder holds, to show that a refused conversion left nothing behind.

#include <filesystem>
#include <set>
#include <string>

namespace korvane::test {

inline std::set<std::string> folder_listing(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace korvane::test
