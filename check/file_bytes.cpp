#include "check/file_bytes.hpp"

#include <QFile>
#include <QFileInfo>

#include "check/texts.hpp"

namespace korvane {

std::variant<std::vector<std::uint8_t>, FileReadError> read_file_bytes(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return FileReadError{texts::file_missing};
    if (!info.isFile()) return FileReadError{texts::not_a_regular_file};

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return FileReadError{texts::cannot_read(file.errorString())};
    const qint64 size = file.size();
    if (size > max_file_bytes) return FileReadError{texts::file_too_large};

    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    qint64 done = 0;
    while (done < size) {
        const qint64 got = file.read(reinterpret_cast<char*>(bytes.data()) + done, size - done);
        if (got < 0) return FileReadError{texts::cannot_read(file.errorString())};
        if (got == 0) break;  // the file shrank while we read it: keep what is there
        done += got;
    }
    bytes.resize(static_cast<std::size_t>(done));
    return bytes;
}

}  // namespace korvane
