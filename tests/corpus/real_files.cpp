/*
 * Walks a folder recursively and sorts the paths found, because directory iteration has no
 * specified order.
 */
#include "tests/corpus/real_files.hpp"

#include <algorithm>

namespace korvane::test {

std::vector<std::filesystem::path> files_under(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With an error_code, a missing folder gives false, not an exception.
    if (!std::filesystem::is_directory(folder, error)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace korvane::test
