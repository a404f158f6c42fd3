/*
 * Reads a file for the window through read_whole_file() and turns its failures into a
 * FileReadError whose reason is ready to show.
 */
#include "check/file_bytes.hpp"

#include "core/io/file_reader.hpp"
#include "check/filesystem_path.hpp"

namespace korvane {

std::variant<std::vector<std::uint8_t>, FileReadError> read_file_bytes(const QString& path,
                                                                        const std::function<bool(double)>& progress) {
    auto read = read_whole_file(toFilesystemPath(path), progress);
    if (const auto* failure = std::get_if<ReadFailure>(&read)) {
        // A stop asked for by progress carries no reason, only the flag, so callers can tell it
        // from a failure.
        if (failure->error == ReadError::Stopped) return FileReadError{{}, true};
        return FileReadError{QString::fromStdString(read_failure_text(*failure))};
    }
    return std::get<std::vector<std::uint8_t>>(std::move(read));
}

QString outOfMemoryReason() {
    return QString::fromStdString(read_failure_text(ReadFailure{ReadError::OutOfMemory, {}}));
}

}  // namespace korvane
