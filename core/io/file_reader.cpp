#include "core/io/file_reader.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <string_view>
#include <utility>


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

#include "core/io/source_access.hpp"
#include "core/io/system_calls.hpp"
#endif

namespace korvane {
// Not an anonymous namespace: FileSource::Opened, declared in the header, holds an OpenFile.
namespace file_reading {

using Bytes = std::vector<std::uint8_t>;
using Progress = std::function<bool(double)>;

// Small enough that a cancel is heard at once, large enough to cost nothing.
constexpr std::size_t read_piece = std::size_t{4} << 20;

// Asks the caller's progress, if any; false means stop.
bool keep_going(const Progress& progress, std::size_t done, std::size_t total) {
    return !progress || progress(total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total));
}

// Makes `bytes` `size` long, in the memory it has where that is large enough (its pages
// already given, so no page faults and no zeroing of what it held); nullopt, or
// OutOfMemory.
std::optional<ReadFailure> make_room(Bytes& bytes, std::uint64_t size) {
    try {
        // Too small: let go of it first, rather than copy it into the larger one.
        if (bytes.capacity() < size) Bytes().swap(bytes);
        bytes.resize(static_cast<std::size_t>(size));
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return ReadFailure{ReadError::OutOfMemory, {}};
    }
}

#ifdef _WIN32

ReadFailure windows_failure(ReadError error, DWORD code) {
    return {error, std::error_code(static_cast<int>(code), std::system_category())};
}

std::variant<FileIdentity, ReadFailure> identity_of(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return windows_failure(ReadError::CannotRead, GetLastError());
    FILE_BASIC_INFO basic{};
    // Not every file system keeps a change time (FAT does not): then the write time tells.
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) basic.ChangeTime.QuadPart = 0;
    return FileIdentity{(std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                 static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                           info.ftLastWriteTime.dwLowDateTime),
                 basic.ChangeTime.QuadPart, info.dwVolumeSerialNumber,
                 (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// Closes the handle it holds.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle) {}
    Handle(Handle&& other) noexcept : h(std::exchange(other.h, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&&) = delete;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

struct OpenFile {
    Handle handle;
    FileIdentity identity;
};

// The regular file at `path`, opened for reading, with its size checked against `cap`.
std::variant<OpenFile, ReadFailure> open_regular(const std::filesystem::path& path, std::uint64_t cap) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return ReadFailure{ReadError::NotFound, {}};
        return windows_failure(ReadError::CannotOpen, code);
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ReadFailure{ReadError::IsFolder, {}};
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return ReadFailure{ReadError::NotFound, {}};
        return windows_failure(ReadError::CannotOpen, code);
    }
    if (GetFileType(file.h) != FILE_TYPE_DISK) return ReadFailure{ReadError::NotRegular, {}};
    auto identity = identity_of(file.h);
    if (auto* failure = std::get_if<ReadFailure>(&identity)) return *failure;
    if (std::get<FileIdentity>(identity).size > cap) return ReadFailure{ReadError::TooLarge, {}};
    return OpenFile{std::move(file), std::get<FileIdentity>(identity)};
}

// Reads `into` whole from `offset` on (from where the file stands when `offset` is
// empty); a file that ends first has been cut short meanwhile.
std::optional<ReadFailure> read_into(OpenFile& file, std::span<std::uint8_t> into, std::optional<std::uint64_t> offset,
                                     const Progress& progress = {}) {
    std::size_t done = 0;
    while (done < into.size()) {
        if (!keep_going(progress, done, into.size())) return ReadFailure{ReadError::Stopped, {}};
        DWORD got = 0;
        const DWORD chunk = static_cast<DWORD>(std::min(into.size() - done, read_piece));
        OVERLAPPED at{};
        if (offset) {
            const std::uint64_t where = *offset + done;
            at.Offset = static_cast<DWORD>(where);
            at.OffsetHigh = static_cast<DWORD>(where >> 32);
        }
        if (!ReadFile(file.handle.h, into.data() + done, chunk, &got, offset ? &at : nullptr)) {
            const DWORD code = GetLastError();
            if (code != ERROR_HANDLE_EOF) return windows_failure(ReadError::CannotRead, code);
            got = 0;
        }
        if (got == 0) return ReadFailure{ReadError::ChangedWhileReading, {}};
        done += got;
    }
    return std::nullopt;
}

// Whether the file read to its end ends there still.
std::optional<ReadFailure> check_not_grown(OpenFile& file) {
    std::uint8_t more = 0;
    DWORD got = 0;
    if (ReadFile(file.handle.h, &more, 1, &got, nullptr) && got != 0) return ReadFailure{ReadError::ChangedWhileReading, {}};
    return std::nullopt;
}

std::variant<FileIdentity, ReadFailure> identity_now(OpenFile& file) { return identity_of(file.handle.h); }

#else

ReadFailure errno_failure(ReadError error, int number = errno) { return {error, {number, std::generic_category()}}; }

ReadFailure kind_failure(const struct stat& status) {
    return S_ISDIR(status.st_mode) ? ReadFailure{ReadError::IsFolder, {}} : ReadFailure{ReadError::NotRegular, {}};
}

std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(time.tv_nsec);
}

FileIdentity identity_of(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_size), nanoseconds(status.st_mtim), nanoseconds(status.st_ctim),
            static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Closes the descriptor it holds.
struct Handle {
    int fd = -1;
    Handle() = default;
    explicit Handle(int descriptor) : fd(descriptor) {}
    Handle(Handle&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Handle& operator=(Handle&&) = delete;
    ~Handle() {
        if (fd >= 0) system_calls::table().close(fd);
    }
};

struct OpenFile {
    Handle handle;
    FileIdentity identity;
};

// The regular file at `path`, opened for reading, with its size checked against `cap`.
std::variant<OpenFile, ReadFailure> open_regular(const std::filesystem::path& path, std::uint64_t cap) {
    auto& calls = system_calls::table();
    // Looked at before it is opened: opening a device can have effects of its own.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return ReadFailure{ReadError::NotFound, {}};
        return errno_failure(ReadError::CannotOpen);
    }
    if (!S_ISREG(status.st_mode)) return kind_failure(status);

    // Non-blocking, so that a pipe put in the file's place meanwhile cannot block the open.
    Handle file(calls.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
    if (file.fd < 0) {
        if (errno == ENOENT) return ReadFailure{ReadError::NotFound, {}};
        return errno_failure(ReadError::CannotOpen);
    }
    if (calls.fstat(file.fd, &status) != 0) return errno_failure(ReadError::CannotRead);
    if (!S_ISREG(status.st_mode)) return kind_failure(status);
    if (static_cast<std::uint64_t>(status.st_size) > cap) return ReadFailure{ReadError::TooLarge, {}};
    return OpenFile{std::move(file), identity_of(status)};
}

// Reads `into` whole from `offset` on (from where the file stands when `offset` is
// empty); a file that ends first has been cut short meanwhile.
std::optional<ReadFailure> read_into(OpenFile& file, std::span<std::uint8_t> into, std::optional<std::uint64_t> offset,
                                     const Progress& progress = {}) {
    // A seek and read(), not pread(): one way of reading, through the one seam tests use.
    if (offset && ::lseek(file.handle.fd, static_cast<off_t>(*offset), SEEK_SET) < 0)
        return errno_failure(ReadError::CannotRead);
    auto& calls = system_calls::table();
    std::size_t done = 0;
    while (done < into.size()) {
        if (!keep_going(progress, done, into.size())) return ReadFailure{ReadError::Stopped, {}};
        const ssize_t got = calls.read(file.handle.fd, into.data() + done, std::min(into.size() - done, read_piece));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno_failure(ReadError::CannotRead);
        if (got == 0) return ReadFailure{ReadError::ChangedWhileReading, {}};  // cut short meanwhile
        done += static_cast<std::size_t>(got);
    }
    return std::nullopt;
}

// Whether the file read to its end ends there still.
std::optional<ReadFailure> check_not_grown(OpenFile& file) {
    std::uint8_t more = 0;
    ssize_t got = 0;
    do {
        got = system_calls::table().read(file.handle.fd, &more, 1);
    } while (got < 0 && errno == EINTR);
    if (got > 0) return ReadFailure{ReadError::ChangedWhileReading, {}};  // grew meanwhile
    return std::nullopt;
}

std::variant<FileIdentity, ReadFailure> identity_now(OpenFile& file) {
    struct stat status {};
    if (system_calls::table().fstat(file.handle.fd, &status) != 0) return errno_failure(ReadError::CannotRead);
    return identity_of(status);
}

#endif

// ChangedWhileReading when the file is no longer as it was when it was opened.
std::optional<ReadFailure> changed_since_open(OpenFile& file) {
    const auto now = identity_now(file);
    if (const auto* failure = std::get_if<ReadFailure>(&now)) return *failure;
    if (std::get<FileIdentity>(now) != file.identity) return ReadFailure{ReadError::ChangedWhileReading, {}};
    return std::nullopt;
}

std::optional<ReadFailure> read_file_of_system(const std::filesystem::path& path, Bytes& bytes, const Progress& progress) {
    auto opened = open_regular(path, max_file_bytes);
    if (auto* failure = std::get_if<ReadFailure>(&opened)) return *failure;
    OpenFile& file = std::get<OpenFile>(opened);
    if (auto failure = make_room(bytes, file.identity.size)) return failure;
    if (auto failure = read_into(file, bytes, std::nullopt, progress)) return failure;
    if (auto failure = check_not_grown(file)) return failure;
    // Rewritten in place at the same size, the file reads to its end as if unchanged:
    // only its times tell, compared over the whole read as the analysis compares them.
    return changed_since_open(file);
}

}  // namespace file_reading

using namespace file_reading;

std::optional<ReadFailure> read_whole_file_into(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                                                const std::function<bool(double)>& progress) {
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

struct FileSource::Opened {
    OpenFile file;
    std::filesystem::path path;
};

FileSource::FileSource(std::unique_ptr<Opened> file) : file_(std::move(file)) {}
FileSource::FileSource(FileSource&&) noexcept = default;
FileSource& FileSource::operator=(FileSource&&) noexcept = default;
FileSource::~FileSource() = default;

std::variant<FileSource, ReadFailure> FileSource::open(const std::filesystem::path& path) {
    try {
        // Read in pieces, a file costs what is read of it, whatever its size.
        auto opened = open_regular(path, std::numeric_limits<std::uint64_t>::max());
        if (auto* failure = std::get_if<ReadFailure>(&opened)) return *failure;
        return FileSource(std::make_unique<Opened>(Opened{std::move(std::get<OpenFile>(opened)), path}));
    } catch (const std::bad_alloc&) {
        return ReadFailure{ReadError::OutOfMemory, {}};
    }
}

std::uint64_t FileSource::size() const { return file_->file.identity.size; }

const FileIdentity& FileSource::identity() const { return file_->file.identity; }

bool FileSource::read_into(std::uint64_t offset, std::span<std::uint8_t> into) {
    if (failure_) return false;
    if (offset > size() || into.size() > size() - offset) {
        failure_ = ReadFailure{ReadError::CannotRead, {}};
        return false;
    }
    if (auto failure = file_reading::read_into(file_->file, into, offset)) {
        failure_ = *failure;
        return false;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> FileSource::read(std::uint64_t offset, std::size_t length) {
    if (failure_) return std::nullopt;
    if (offset > size() || length > size() - offset) {
        failure_ = ReadFailure{ReadError::CannotRead, {}};
        return std::nullopt;
    }
    // A piece is held: past the cap of a file held whole, the reason is the same.
    if (length > max_file_bytes) {
        failure_ = ReadFailure{ReadError::TooLarge, {}};
        return std::nullopt;
    }
    Bytes piece;
    if (auto failure = make_room(piece, length)) {
        failure_ = *failure;
        return std::nullopt;
    }
    if (auto failure = file_reading::read_into(file_->file, piece, offset)) {
        failure_ = *failure;
        return std::nullopt;
    }
    return piece;
}

#ifndef _WIN32
int SourceAccess::descriptor(FileSource& source) { return source.file_->file.handle.fd; }

void SourceAccess::cut_short(FileSource& source) {
    if (!source.failure_) source.failure_ = ReadFailure{ReadError::ChangedWhileReading, {}};
}
#endif

std::unique_ptr<ByteSource> FileSource::another_reader() const {
    auto opened = open(file_->path);
    auto* file = std::get_if<FileSource>(&opened);
    if (file == nullptr || file->identity() != identity()) return nullptr;
    return std::make_unique<FileSource>(std::move(*file));
}

std::optional<ReadFailure> FileSource::finish() {
    if (failure_) return failure_;
    return changed_since_open(file_->file);
}

std::optional<std::uint32_t> permission_bits(const std::filesystem::path& path) {
#ifdef _WIN32
    (void)path;
    return std::nullopt;
#else
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(status.st_mode & 0777);
#endif
}

}  // namespace korvane
