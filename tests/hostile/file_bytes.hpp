#pragma once
// A file's bytes, for the hostile tests that look at what was written.

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/bytes.hpp"

namespace korvane::test {

inline Bytes read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace korvane::test
