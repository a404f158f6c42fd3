#pragma once
// The analysis of a chosen file, read the way korvane-check reads it: in pieces where
// they are needed (a picture's headers and its end), so that a block costs what its
// analysis found, not the file. The file's identity as it was opened goes with the
// analysis: a block's button converts that file only while it is still the one analysed.

#include <functional>
#include <variant>

#include <QString>

#include "core/io/byte_source.hpp"
#include "core/io/file_reader.hpp"
#include "core/measure/analysis.hpp"

namespace korvane {

struct FileReadError {
    QString reason;        // German, with the system's own words where it gave some; empty when stopped
    bool stopped = false;  // the caller's progress asked to stop
};

// What the analysis of one file found, and which file it was.
struct FileAnalysis {
    FileIdentity identity;  // taken when it was opened, and unchanged after the last piece read
    std::variant<Analysis, Failure> result;  // never Failure::Unreadable: that is a FileReadError
};

// Analyses the file's bytes as they are read from `source`.
using SourceAnalyser = std::function<std::variant<Analysis, Failure>(ByteSource& source)>;

// Opens the regular file at `path` (folders, devices and pipes refused without being
// opened, since reading a pipe could block the window), analyses it with `analyse`, and
// refuses it when it changed while it was read. `progress`, where given, hears how far
// the reading has come (0 to 1) before each piece of up to 4 MiB; false stops it.
std::variant<FileAnalysis, FileReadError> analyse_file(const QString& path, const SourceAnalyser& analyse,
                                                       const std::function<bool(double)>& progress = {});

// The reason a file could not be dealt with when memory ran out.
QString outOfMemoryReason();

}  // namespace korvane
