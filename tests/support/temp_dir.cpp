/*
 * Claims a randomly named folder on construction, writes fixture files into it and deletes the
 * whole tree on destruction.
 */
#include "tests/support/temp_dir.hpp"

#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace korvane::test {

TempDir::TempDir() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("korvane-test-" + std::to_string(random()));
        // False means the name is already taken, so a folder is used only if this call created it;
        // other errors throw at once.
        if (std::filesystem::create_directory(candidate)) {
            path_ = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(std::string_view name, const Bytes& bytes) const {
    // Going through char8_t makes the name count as UTF-8 whatever the platform's narrow encoding.
    const auto file = path_ / std::filesystem::path(std::u8string(name.begin(), name.end()));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file;
}

}  // namespace korvane::test
