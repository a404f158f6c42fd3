#pragma once
// Paths cross from Qt to the engine as std::filesystem::path, built the way each
// platform names files: wide on Windows, the file system's own bytes elsewhere.

#include <filesystem>

#include <QFile>
#include <QString>

namespace korvane {

inline std::filesystem::path toFilesystemPath(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

}  // namespace korvane
