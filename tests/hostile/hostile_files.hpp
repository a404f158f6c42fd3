#pragma once
// The hostile table: files made to hurt a reader, each with what Korvane must answer.
// The same rows run through the engine, korvane-check as a process and the window.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/texts/catalogue.hpp"
#include "core/measure/analysis.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane::test {

// What a file is on disk: most rows are regular files, some are not files at all.
enum class Kind { Regular, Directory, Fifo, DanglingSymlink };

struct HostileFile {
    std::string name;  // the test's row name
    Kind kind = Kind::Regular;
    std::string file_name;  // inside the row's folder; may hold umlauts and spaces
    Bytes bytes;            // Regular only
    // The analysis: nullopt when it succeeds (then `falls_short` tells its verdict).
    std::optional<Failure> analysis;
    bool falls_short = false;
    // Converting the bytes to .jpg and to .png: nullopt when the file is written.
    // Only meaningful for Regular rows whose analysis succeeds.
    std::optional<ConversionError> to_jpeg;
    std::optional<ConversionError> to_png;
};

std::vector<HostileFile> hostile_files();

// GoogleTest shows a row by its name, not by its bytes.
inline void PrintTo(const HostileFile& file, std::ostream* os) { *os << file.name; }
// The rows that are regular files, whose bytes the engine can be given.
std::vector<HostileFile> regular_rows();

// Puts `file` into `folder` as its kind says and returns its path.
std::filesystem::path place(const HostileFile& file, const std::filesystem::path& folder);

}  // namespace korvane::test
