#pragma once
// A fresh folder under the system's temporary folder, removed with all it holds when the
// object goes out of scope; and writing fixture bytes into files there.

#include <filesystem>
#include <string_view>

#include "tests/support/bytes.hpp"

namespace korvane::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes `bytes` to the file `name` in the folder (replacing it) and returns its path.
    // Throws std::runtime_error when the file cannot be written.
    std::filesystem::path write(std::string_view name, const Bytes& bytes) const;

private:
    std::filesystem::path path_;
};

}  // namespace korvane::test
