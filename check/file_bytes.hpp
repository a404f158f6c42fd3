#pragma once
// Reading a chosen file into memory, once, so that everything after works on the bytes
// that were analysed even if the file changes on disk.

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

#include <QString>

namespace korvane {

struct FileReadError {
    QString reason;  // German, with the system's own words where it gave some; empty when stopped
    bool stopped = false;  // the caller's progress asked to stop
};

// Files larger than this are refused before anything is allocated for them.
inline constexpr qint64 max_file_bytes = qint64{2} * 1024 * 1024 * 1024;

// Reads a regular file whole. Directories, devices and pipes are refused without being
// opened, since reading a pipe could block the window for ever. `progress`, where given,
// hears how far the read has come (0 to 1) between pieces; false stops it.
std::variant<std::vector<std::uint8_t>, FileReadError> read_file_bytes(
    const QString& path, const std::function<bool(double)>& progress = {});

}  // namespace korvane
