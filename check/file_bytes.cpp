#include "check/file_bytes.hpp"

#include <algorithm>

#include <QFile>
#include <QFileInfo>

#include "check/texts.hpp"

namespace korvane {
namespace {

// Small enough that a cancel is heard at once, large enough to cost nothing.
constexpr qint64 read_piece = qint64{4} << 20;

}  // namespace

std::variant<std::vector<std::uint8_t>, FileReadError> read_file_bytes(const QString& path,
                                                                        const std::function<bool(double)>& progress) {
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
        if (progress && !progress(static_cast<double>(done) / static_cast<double>(size))) {
            return FileReadError{{}, true};
        }
        const qint64 got = file.read(reinterpret_cast<char*>(bytes.data()) + done, std::min(size - done, read_piece));
        if (got < 0) return FileReadError{texts::cannot_read(file.errorString())};
        if (got == 0) break;  // the file shrank while we read it: keep what is there
        done += got;
    }
    bytes.resize(static_cast<std::size_t>(done));
    return bytes;
}

}  // namespace korvane
