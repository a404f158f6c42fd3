#include "check/core/write/atomic_write.hpp"

#include "check/core/formats/crc32.hpp"

#include <algorithm>
#include <random>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#endif

namespace korvane {
namespace {

namespace fs = std::filesystem;

// A name beside the target that no other writer picks: a hidden prefix, the target's
// name (shortened so the whole stays within file-name limits) and a random suffix.
fs::path temporary_name(const fs::path& target, std::mt19937_64& random) {
    fs::path::string_type base = target.filename().native();
    if (base.size() > 64) {
        base.resize(64);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::uint64_t r = random();
    fs::path::string_type suffix;
    for (int i = 0; i < 12; ++i, r >>= 4) {
        suffix.push_back(static_cast<fs::path::value_type>(digits[r & 0xFU]));
    }
    const fs::path::string_type dot(1, static_cast<fs::path::value_type>('.'));
    fs::path name = dot + base + dot;
    name += "korvane-";
    name += suffix;
    name += ".tmp";
    return target.parent_path() / name;
}

std::mt19937_64 seeded_random() {
    std::random_device device;
    return std::mt19937_64((std::uint64_t{device()} << 32) ^ device());
}

constexpr int temporary_name_attempts = 16;
// The size of the pieces a written file is read back in.
constexpr std::size_t read_back_piece = std::size_t{1} << 20;
// The buffer between a streamed producer and the file.
constexpr std::size_t stream_buffer = std::size_t{1} << 20;
// The size of the pieces held bytes are written in: between two, the caller may stop.
constexpr std::size_t write_piece = std::size_t{8} << 20;

// Asks the caller's progress, if any; false means stop.
bool keep_going(const WriteProgress& progress, WriteStep step, std::uint64_t done, std::uint64_t total) {
    if (!progress) return true;
    return progress(step, total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total));
}

WriteFailure cancelled() { return {WriteError::Cancelled, {}}; }
// How much of a streamed file's start its check sees: more than any file's headers hold
// before the image data (a JPEG's ICC profile takes at most 255 segments of 64 KiB).
constexpr std::size_t head_limit = std::size_t{24} << 20;

#ifdef _WIN32

std::string windows_reason(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
    if (text != nullptr) {
        LocalFree(text);
    }
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.')) {
        wide.pop_back();
    }
    if (wide.empty()) {
        return "error " + std::to_string(code);
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr,
                            nullptr);
    }
    return utf8;
}

WriteFailure last_error(WriteError error) { return {error, windows_reason(GetLastError())}; }

class Temporary {
public:
    explicit Temporary(fs::path path) : path_(std::move(path)) {}
    ~Temporary() {
        if (!kept_) DeleteFileW(path_.c_str());
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    void keep() { kept_ = true; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    bool kept_ = false;
};

std::optional<WriteFailure> write_all(HANDLE file, std::span<const std::uint8_t> bytes,
                                     const WriteProgress& progress) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (!keep_going(progress, WriteStep::Writing, done, bytes.size())) return cancelled();
        const DWORD chunk = static_cast<DWORD>(std::min(bytes.size() - done, write_piece));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            return last_error(WriteError::CannotWrite);
        }
        done += written;
    }
    if (!FlushFileBuffers(file)) {
        return last_error(WriteError::CannotWrite);
    }
    return std::nullopt;
}

// Reads the file back in pieces and compares it with what was written, so a file of any
// size is checked without a second copy of it in memory.
std::optional<WriteFailure> reads_back_as(const fs::path& path, std::span<const std::uint8_t> expected,
                                         const WriteProgress& progress) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return last_error(WriteError::ReadBackFailed);
    }
    std::vector<std::uint8_t> piece(read_back_piece);
    std::optional<WriteFailure> failure;
    std::size_t done = 0;
    for (;;) {
        if (!keep_going(progress, WriteStep::Checking, done, expected.size())) {
            failure = cancelled();
            break;
        }
        DWORD got = 0;
        if (!ReadFile(file, piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr)) {
            failure = last_error(WriteError::ReadBackFailed);
            break;
        }
        if (got == 0) break;
        if (got > expected.size() - done || !std::equal(piece.begin(), piece.begin() + got, expected.begin() + done)) {
            failure = WriteFailure{WriteError::ReadBackFailed, {}};
            break;
        }
        done += got;
    }
    CloseHandle(file);
    if (!failure && done != expected.size()) failure = WriteFailure{WriteError::ReadBackFailed, {}};
    return failure;
}

// Another program (a viewer, a virus scanner) may hold the target open for a moment.
bool worth_retrying(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED ||
           code == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

std::optional<WriteFailure> move_into_place(const fs::path& temporary_given, const fs::path& target_given) {
    constexpr int attempts = 10;
    constexpr DWORD pause_ms = 100;
    // ReplaceFileW refuses a bare file name ("bild.jpg") with "directory name invalid".
    std::error_code error;
    const fs::path target = fs::absolute(target_given, error);
    const fs::path temporary = fs::absolute(temporary_given, error);
    if (error) return WriteFailure{WriteError::CannotReplace, error.message()};
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // ReplaceFileW would move a folder standing in the target's place aside.
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return WriteFailure{WriteError::CannotReplace, std::make_error_code(std::errc::is_a_directory).message()};
    }
    for (int attempt = 1;; ++attempt) {
        // ReplaceFileW keeps the target's security descriptor, attributes and creation time.
        const BOOL ok = exists ? ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                              REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                               : MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        if (ok) {
            return std::nullopt;
        }
        const DWORD code = GetLastError();
        if (attempt >= attempts || !worth_retrying(code)) {
            return WriteFailure{WriteError::CannotReplace, windows_reason(code)};
        }
        Sleep(pause_ms);
    }
}

using FileHandle = HANDLE;

std::optional<WriteFailure> write_some(HANDLE file, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1U << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            return last_error(WriteError::CannotWrite);
        }
        done += written;
    }
    return std::nullopt;
}

std::optional<WriteFailure> flush_file(HANDLE file) {
    if (!FlushFileBuffers(file)) return last_error(WriteError::CannotWrite);
    return std::nullopt;
}

// Hands the file's bytes to `piece` in order, in pieces of read_back_piece at most;
// `piece` returning false stops the reading with Cancelled.
std::optional<WriteFailure> read_pieces(const fs::path& path,
                                        const std::function<bool(std::span<const std::uint8_t>)>& piece) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error(WriteError::ReadBackFailed);
    std::vector<std::uint8_t> buffer(read_back_piece);
    std::optional<WriteFailure> failure;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            failure = last_error(WriteError::ReadBackFailed);
            break;
        }
        if (got == 0) break;
        if (!piece(std::span<const std::uint8_t>(buffer.data(), got))) {
            failure = cancelled();
            break;
        }
    }
    CloseHandle(file);
    return failure;
}

using Fill = std::function<std::optional<WriteFailure>(FileHandle)>;
using Check = std::function<std::optional<WriteFailure>(const fs::path&)>;

// Fills a temporary file beside `target`, checks it and moves it over `target`; on any
// failure the temporary is gone and the target as it was.
std::optional<WriteFailure> write_beside_and_replace(const fs::path& target, const Fill& fill, const Check& check,
                                                     const WriteProgress& progress) {
    auto random = seeded_random();
    HANDLE file = INVALID_HANDLE_VALUE;
    fs::path name;
    for (int attempt = 0; attempt < temporary_name_attempts && file == INVALID_HANDLE_VALUE; ++attempt) {
        name = temporary_name(target, random);
        file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            return last_error(WriteError::CannotCreate);
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        return last_error(WriteError::CannotCreate);
    }
    Temporary temporary(name);
    auto failure = fill(file);
    if (!CloseHandle(file) && !failure) {
        failure = last_error(WriteError::CannotWrite);
    }
    if (failure) {
        return failure;
    }
    if (auto read_failure = check(name)) {
        return read_failure;
    }
    // The last moment at which stopping leaves no trace.
    if (!keep_going(progress, WriteStep::Checking, 1, 1)) {
        return cancelled();
    }
    if (auto move_failure = move_into_place(name, target)) {
        return move_failure;
    }
    temporary.keep();
    return std::nullopt;
}

#else  // POSIX

WriteFailure errno_failure(WriteError error) { return {error, std::generic_category().message(errno)}; }

class Temporary {
public:
    explicit Temporary(fs::path path) : path_(std::move(path)) {}
    ~Temporary() {
        if (!kept_) ::unlink(path_.c_str());
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    void keep() { kept_ = true; }

private:
    fs::path path_;
    bool kept_ = false;
};

std::optional<WriteFailure> write_all(int fd, std::span<const std::uint8_t> bytes, const WriteProgress& progress) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (!keep_going(progress, WriteStep::Writing, done, bytes.size())) return cancelled();
        const ssize_t n = ::write(fd, bytes.data() + done, std::min(bytes.size() - done, write_piece));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return errno_failure(WriteError::CannotWrite);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        return errno_failure(WriteError::CannotWrite);
    }
    return std::nullopt;
}

// Reads the file back in pieces and compares it with what was written, so a file of any
// size is checked without a second copy of it in memory.
std::optional<WriteFailure> reads_back_as(const fs::path& path, std::span<const std::uint8_t> expected,
                                         const WriteProgress& progress) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno_failure(WriteError::ReadBackFailed);
    }
    std::vector<std::uint8_t> piece(read_back_piece);
    std::optional<WriteFailure> failure;
    std::size_t done = 0;
    for (;;) {
        if (!keep_going(progress, WriteStep::Checking, done, expected.size())) {
            failure = cancelled();
            break;
        }
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = errno_failure(WriteError::ReadBackFailed);
            break;
        }
        if (n == 0) break;
        const auto got = static_cast<std::size_t>(n);
        if (got > expected.size() - done || !std::equal(piece.begin(), piece.begin() + n, expected.begin() + done)) {
            failure = WriteFailure{WriteError::ReadBackFailed, {}};
            break;
        }
        done += got;
    }
    ::close(fd);
    if (!failure && done != expected.size()) failure = WriteFailure{WriteError::ReadBackFailed, {}};
    return failure;
}

// Once the rename is done the new file is in place; a folder that cannot be flushed
// (some file systems refuse) does not undo that, so its failure is not reported.
void flush_folder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

using FileHandle = int;

std::optional<WriteFailure> write_some(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return errno_failure(WriteError::CannotWrite);
        }
        done += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

std::optional<WriteFailure> flush_file(int fd) {
    if (::fsync(fd) != 0) return errno_failure(WriteError::CannotWrite);
    return std::nullopt;
}

// Hands the file's bytes to `piece` in order, in pieces of read_back_piece at most;
// `piece` returning false stops the reading with Cancelled.
std::optional<WriteFailure> read_pieces(const fs::path& path,
                                        const std::function<bool(std::span<const std::uint8_t>)>& piece) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno_failure(WriteError::ReadBackFailed);
    std::vector<std::uint8_t> buffer(read_back_piece);
    std::optional<WriteFailure> failure;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = errno_failure(WriteError::ReadBackFailed);
            break;
        }
        if (n == 0) break;
        if (!piece(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)))) {
            failure = cancelled();
            break;
        }
    }
    ::close(fd);
    return failure;
}

using Fill = std::function<std::optional<WriteFailure>(FileHandle)>;
using Check = std::function<std::optional<WriteFailure>(const fs::path&)>;

// Fills a temporary file beside `target`, checks it and moves it over `target`; on any
// failure the temporary is gone and the target as it was.
std::optional<WriteFailure> write_beside_and_replace(const fs::path& target, const Fill& fill, const Check& check,
                                                     const WriteProgress& progress) {
    // A symbolic link stays a link: the file it points to is the one replaced.
    std::error_code ec;
    const fs::path real_target = fs::is_symlink(target, ec) ? fs::weakly_canonical(target, ec) : target;
    const fs::path& into = ec ? target : real_target;

    auto random = seeded_random();
    int fd = -1;
    fs::path name;
    for (int attempt = 0; attempt < temporary_name_attempts && fd < 0; ++attempt) {
        name = temporary_name(into, random);
        // 0666 lets the umask decide, as for any new file.
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return errno_failure(WriteError::CannotCreate);
        }
    }
    if (fd < 0) {
        return errno_failure(WriteError::CannotCreate);
    }
    Temporary temporary(name);
    struct stat old {};
    if (::stat(into.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only the owner's group or root may hand a file on; the mode still carries over.
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            const auto failure = errno_failure(WriteError::CannotWrite);
            ::close(fd);
            return failure;
        }
    }
    auto failure = fill(fd);
    if (::close(fd) != 0 && !failure) {
        failure = errno_failure(WriteError::CannotWrite);
    }
    if (failure) {
        return failure;
    }
    if (auto read_failure = check(name)) {
        return read_failure;
    }
    // The last moment at which stopping leaves no trace.
    if (!keep_going(progress, WriteStep::Checking, 1, 1)) {
        return cancelled();
    }
    if (::rename(name.c_str(), into.c_str()) != 0) {
        return errno_failure(WriteError::CannotReplace);
    }
    temporary.keep();
    flush_folder(into.parent_path());
    return std::nullopt;
}

#endif

}  // namespace

std::optional<WriteFailure> replace_file_atomically(const fs::path& target, std::span<const std::uint8_t> bytes,
                                                    const ReadBackCheck& accept, const WriteProgress& progress) {
    // The temporary must read back as exactly `bytes`, so judging `bytes` judges the file;
    // judged first, a file that would be refused is never written at all.
    if (!accept(bytes)) {
        return WriteFailure{WriteError::ReadBackFailed, {}};
    }
    if (!keep_going(progress, WriteStep::Writing, 0, bytes.size())) {
        return cancelled();
    }
    return write_beside_and_replace(
        target, [&](FileHandle file) { return write_all(file, bytes, progress); },
        [&](const fs::path& name) { return reads_back_as(name, bytes, progress); }, progress);
}

std::optional<WriteFailure> replace_file_streamed(const fs::path& target, const ByteProducer& produce,
                                                  const ReadBackCheck& accept_head, const WriteProgress& progress) {
    std::uint32_t written_crc = 0;
    std::uint64_t written_size = 0;
    const auto fill = [&](FileHandle file) -> std::optional<WriteFailure> {
        // Small pieces gather into one buffer, so that a producer may hand on a few bytes
        // at a time without a system call for each.
        std::vector<std::uint8_t> buffer;
        buffer.reserve(stream_buffer);
        std::optional<WriteFailure> failure;
        const auto send = [&](std::span<const std::uint8_t> bytes) {
            if (!failure) failure = write_some(file, bytes);
            return !failure;
        };
        const ByteWriter write = [&](std::span<const std::uint8_t> bytes) {
            if (failure) return false;
            written_crc = crc32(bytes, written_crc);
            written_size += bytes.size();
            if (buffer.size() + bytes.size() > stream_buffer) {
                if (!send(buffer)) return false;
                buffer.clear();
            }
            if (bytes.size() >= stream_buffer) return send(bytes);
            buffer.insert(buffer.end(), bytes.begin(), bytes.end());
            return true;
        };
        const bool produced = produce(write);
        if (failure) return failure;
        if (!produced) return WriteFailure{WriteError::Abandoned, {}};
        if (!send(buffer)) return failure;
        return flush_file(file);
    };
    const auto check = [&](const fs::path& name) -> std::optional<WriteFailure> {
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        std::vector<std::uint8_t> head;
        if (auto failure = read_pieces(name, [&](std::span<const std::uint8_t> piece) {
                if (!keep_going(progress, WriteStep::Checking, size, written_size)) return false;
                crc = crc32(piece, crc);
                size += piece.size();
                const std::size_t room = head_limit - std::min(head_limit, head.size());
                head.insert(head.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(std::min(room, piece.size())));
                return true;
            })) {
            return failure;
        }
        if (crc != written_crc || size != written_size || !accept_head(head)) {
            return WriteFailure{WriteError::ReadBackFailed, {}};
        }
        return std::nullopt;
    };
    return write_beside_and_replace(target, fill, check, progress);
}

}  // namespace korvane
