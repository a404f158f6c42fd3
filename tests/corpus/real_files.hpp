#pragma once
// Real image files nobody here wrote, from Debian packages: the whole PngSuite (from
// libsixel-examples) and AFL's small samples in several formats (from afl++-doc).

#include <filesystem>
#include <string>
#include <vector>

namespace korvane::test {

inline const std::filesystem::path pngsuite_folder{"/usr/share/doc/libsixel-examples/examples/images/pngsuite"};
inline const std::filesystem::path afl_images_folder{"/usr/share/doc/afl++-doc/afl/testcases/images"};

// Every regular file under `folder`, sorted; empty when the folder is not there.
std::vector<std::filesystem::path> files_under(const std::filesystem::path& folder);

// PngSuite names its deliberately corrupt files with a leading "x".
inline bool is_corrupt_pngsuite_file(const std::filesystem::path& file) { return file.filename().string().starts_with("x"); }

}  // namespace korvane::test
