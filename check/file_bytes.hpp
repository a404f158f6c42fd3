#pragma once
// Reading a chosen file into memory, once, so that everything after works on the bytes
// that were analysed even if the file changes on disk: the engine's reader, with its
// German reason as the window shows it.

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

#include <QString>

namespace korvane {

struct FileReadError {
    QString reason;        // German, with the system's own words where it gave some; empty when stopped
    bool stopped = false;  // the caller's progress asked to stop
};

// Reads a regular file whole (read_whole_file(): at most 2 GiB; folders, devices and
// pipes refused without being opened, since reading a pipe could block the window).
// `progress`, where given, hears how far the read has come (0 to 1) between pieces;
// false stops it.
std::variant<std::vector<std::uint8_t>, FileReadError> read_file_bytes(
    const QString& path, const std::function<bool(double)>& progress = {});

// The reason a file could not be dealt with when memory ran out, as read_file_bytes()
// gives it when the bytes find no room.
QString outOfMemoryReason();

}  // namespace korvane
