/*
 * Reads a regular file whole into a byte vector and words its failures in German.
 * read_whole_file() goes through read_whole_file_into() to the read_file_of_system() compiled for
 * the platform. Both versions refuse the wrong kind of file, open it, take the size from the open
 * file, make room for that many bytes, fill them piece by piece and then try for one byte more.
 * After a failure the vector may hold part of the file, so its content counts only when nullopt
 * comes back.
 */
#include "check/core/write/file_reader.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <string_view>
#include <utility>

#include "check/core/write/system_reason.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "check/core/write/system_calls.hpp"
#endif

namespace korvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Progress = std::function<bool(double)>;

// Small enough that a cancel is heard at once, large enough to cost nothing.
constexpr std::size_t read_piece = std::size_t{4} << 20;

// Asks the caller's progress, if any; false means stop.
bool keep_going(const Progress& progress, std::size_t done, std::size_t total) {
    // Asked before each piece, so the end itself is not reported: 16 MiB read in full pieces gives
    // 0, 0.25, 0.5 and 0.75. The zero case keeps an empty total from dividing by zero.
    return !progress || progress(total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total));
}

// Makes `bytes` `size` long, in the memory it has where that is large enough (its pages
// already given, so no page faults and no zeroing of what it held); nullopt, or
// OutOfMemory.
std::optional<ReadFailure> make_room(Bytes& bytes, std::uint64_t size) {
    try {
        // Too small: let go of it first, rather than copy it into the larger one.
        if (bytes.capacity() < size) Bytes().swap(bytes);
        // Only bytes past the old length are zeroed: 10 MiB shortened to 6 writes nothing, and
        // growing back to 10 within the capacity zeroes the last 4.
        bytes.resize(static_cast<std::size_t>(size));
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return ReadFailure{ReadError::OutOfMemory, {}};
    }
}

#ifdef _WIN32

ReadFailure windows_failure(ReadError error, DWORD code) {
    return {error, system_reason(std::error_code(static_cast<int>(code), std::system_category()))};
}

std::optional<ReadFailure> read_file_of_system(const std::filesystem::path& path, Bytes& bytes, const Progress& progress) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return ReadFailure{ReadError::NotFound, {}};
        return windows_failure(ReadError::CannotOpen, code);
    }
    // CreateFileW refuses a folder without FILE_FLAG_BACKUP_SEMANTICS, so folders are told apart
    // here to get their own message.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ReadFailure{ReadError::IsFolder, {}};
    // Sharing everything lets other programs write, rename or delete the file during the read,
    // which is why its length is checked again below.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return ReadFailure{ReadError::NotFound, {}};
        return windows_failure(ReadError::CannotOpen, code);
    }
    // Closes the handle on every return below; the returned failure is built before this
    // destructor runs, so CloseHandle cannot disturb its error code.
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{file};
    if (GetFileType(file) != FILE_TYPE_DISK) return ReadFailure{ReadError::NotRegular, {}};
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return windows_failure(ReadError::CannotRead, GetLastError());
    const auto expected = static_cast<std::uint64_t>(size.QuadPart);
    if (expected > max_file_bytes) return ReadFailure{ReadError::TooLarge, {}};
    if (auto failure = make_room(bytes, expected)) return failure;
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (!keep_going(progress, done, bytes.size())) return ReadFailure{ReadError::Stopped, {}};
        DWORD got = 0;
        // At most 4 MiB, so the narrowing to DWORD loses nothing.
        const DWORD chunk = static_cast<DWORD>(std::min(bytes.size() - done, read_piece));
        if (!ReadFile(file, bytes.data() + done, chunk, &got, nullptr))
            return windows_failure(ReadError::CannotRead, GetLastError());
        // A successful read of zero bytes is the end of the file, here before the expected size:
        // it became shorter.
        if (got == 0) return ReadFailure{ReadError::ChangedWhileReading, {}};
        done += got;
    }
    std::uint8_t more = 0;
    DWORD got = 0;
    if (ReadFile(file, &more, 1, &got, nullptr) && got != 0) return ReadFailure{ReadError::ChangedWhileReading, {}};
    return std::nullopt;
}

#else

// The default argument is evaluated at each call, so errno is read there, before the closer's
// close() can change it.
ReadFailure errno_failure(ReadError error, int number = errno) { return {error, errno_reason(number)}; }

ReadFailure kind_failure(const struct stat& status) {
    return S_ISDIR(status.st_mode) ? ReadFailure{ReadError::IsFolder, {}} : ReadFailure{ReadError::NotRegular, {}};
}

std::optional<ReadFailure> read_file_of_system(const std::filesystem::path& path, Bytes& bytes, const Progress& progress) {
    auto& calls = system_calls::table();
    // Looked at before it is opened: opening a device can have effects of its own.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return ReadFailure{ReadError::NotFound, {}};
        return errno_failure(ReadError::CannotOpen);
    }
    if (!S_ISREG(status.st_mode)) return kind_failure(status);

    // Non-blocking, so that a pipe put in the file's place meanwhile cannot block the open.
    const int fd = calls.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno == ENOENT) return ReadFailure{ReadError::NotFound, {}};
        return errno_failure(ReadError::CannotOpen);
    }
    struct Closer {
        int fd;
        ~Closer() { system_calls::table().close(fd); }
    } closer{fd};
    // The path may name another file since stat(), so kind and size are taken again from the
    // descriptor that is read.
    if (calls.fstat(fd, &status) != 0) return errno_failure(ReadError::CannotRead);
    if (!S_ISREG(status.st_mode)) return kind_failure(status);
    const auto expected = static_cast<std::uint64_t>(status.st_size);
    if (expected > max_file_bytes) return ReadFailure{ReadError::TooLarge, {}};

    if (auto failure = make_room(bytes, expected)) return failure;
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (!keep_going(progress, done, bytes.size())) return ReadFailure{ReadError::Stopped, {}};
        // read() may return less than asked, so done advances by what came: a 10 MiB file takes
        // three full reads of 4, 4 and 2 MiB, or more shorter ones.
        const ssize_t got = calls.read(fd, bytes.data() + done, std::min(bytes.size() - done, read_piece));
        // Interrupted before any byte arrived: the same piece is tried again, after progress is
        // asked once more.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno_failure(ReadError::CannotRead);
        if (got == 0) return ReadFailure{ReadError::ChangedWhileReading, {}};  // cut short meanwhile
        done += static_cast<std::size_t>(got);
    }
    std::uint8_t more = 0;
    ssize_t got = 0;
    do {
        got = calls.read(fd, &more, 1);
    } while (got < 0 && errno == EINTR);
    if (got > 0) return ReadFailure{ReadError::ChangedWhileReading, {}};  // grew meanwhile
    return std::nullopt;
}

#endif

// No closing full stops here, since read_failure_text() puts the system's reason and the stop
// after the sentence.
constexpr std::array<std::pair<ReadError, std::string_view>, 9> texts{{
    {ReadError::NotFound, "Die Datei wurde nicht gefunden"},
    {ReadError::IsFolder, "Das ist ein Ordner, keine Datei"},
    {ReadError::NotRegular, "Das ist keine gewöhnliche Datei, sondern ein Gerät oder eine Pipe"},
    {ReadError::TooLarge, "Die Datei ist größer als 2 GiB; so große Dateien liest Korvane nicht"},
    {ReadError::CannotOpen, "Die Datei konnte nicht geöffnet werden"},
    {ReadError::CannotRead, "Die Datei konnte nicht gelesen werden"},
    {ReadError::ChangedWhileReading, "Die Datei wurde während des Lesens von einem anderen Programm verändert"},
    {ReadError::OutOfMemory, "Für diese Datei ist nicht genug Arbeitsspeicher frei"},
    {ReadError::Stopped, "Das Lesen der Datei wurde abgebrochen"},
}};

}  // namespace

std::optional<ReadFailure> read_whole_file_into(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                                                const std::function<bool(double)>& progress) {
    // make_room() handles its own allocation failure; this catch covers others, such as building a
    // reason string.
    try {
        return read_file_of_system(path, bytes, progress);
    } catch (const std::bad_alloc&) {
        return ReadFailure{ReadError::OutOfMemory, {}};
    }
}

std::variant<std::vector<std::uint8_t>, ReadFailure> read_whole_file(const std::filesystem::path& path,
                                                                     const std::function<bool(double)>& progress) {
    Bytes bytes;
    if (auto failure = read_whole_file_into(path, bytes, progress)) return *failure;
    return bytes;
}

std::string read_failure_text(const ReadFailure& failure) {
    // Stands for an error without an entry in texts.
    std::string_view sentence = "Die Datei konnte nicht gelesen werden";
    for (const auto& [error, text] : texts) {
        if (error == failure.error) sentence = text;
    }
    std::string out(sentence);
    // With the reason "Permission denied", CannotOpen gives "Die Datei konnte nicht geöffnet
    // werden: Permission denied."
    if (!failure.os_reason.empty()) out += ": " + failure.os_reason;
    out += '.';
    return out;
}

}  // namespace korvane
