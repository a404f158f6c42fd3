#pragma once
// Reading a chosen file into memory, once, so that everything after works on the bytes
// that were analysed even if the file changes on disk.

#include <cstdint>
#include <variant>
#include <vector>

#include <QString>

namespace korvane {

struct FileReadError {
    QString reason;  // German, with the system's own words where it gave some
};

// Files larger than this are refused before anything is allocated for them.
inline constexpr qint64 max_file_bytes = qint64{2} * 1024 * 1024 * 1024;

// Reads a regular file whole. Directories, devices and pipes are refused without being
// opened, since reading a pipe could block the window for ever.
std::variant<std::vector<std::uint8_t>, FileReadError> read_file_bytes(const QString& path);

}  // namespace korvane
