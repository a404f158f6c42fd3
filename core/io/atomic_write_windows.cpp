// The atomic writer's steps on Windows: a named temporary and ReplaceFileW.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "core/io/temporary_file.hpp"

namespace korvane::write_steps {
namespace {

WriteFailure failure_of(WriteError error, DWORD code) {
    return {error, std::error_code(static_cast<int>(code), std::system_category())};
}
WriteFailure last_error(WriteError error) { return failure_of(error, GetLastError()); }

// Another program (a viewer, a virus scanner) may hold the target open for a moment.
bool worth_retrying(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED ||
           code == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

constexpr int name_attempts = 16;

// Marks the open file for deletion when its last handle closes, or takes the mark back.
// While marked, the file goes with the process however that ends (Ctrl-C, the task
// manager, TerminateProcess), as an unnamed file does on Linux.
bool set_delete_on_close(HANDLE file, bool delete_it) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = delete_it ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

Result inspect(const fs::path& given, Target& target) {
    // ReplaceFileW refuses a bare file name ("bild.jpg") with "directory name invalid".
    std::error_code error;
    target.path = fs::absolute(given, error);
    if (error) return WriteFailure{WriteError::CannotCreate, error};
    const DWORD attributes = GetFileAttributesW(target.path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (GetLastError() == ERROR_FILENAME_EXCED_RANGE) return last_error(WriteError::NameTooLong);
        return std::nullopt;
    }
    // ReplaceFileW would move a folder standing in the target's place aside.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return WriteFailure{WriteError::CannotReplace, std::make_error_code(std::errc::is_a_directory)};
    }
    HANDLE file = CreateFileW(target.path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(file);
        BY_HANDLE_FILE_INFORMATION info{};
        const bool have_info = GetFileInformationByHandle(file, &info) != 0;
        CloseHandle(file);
        if (type != FILE_TYPE_DISK) return WriteFailure{WriteError::TargetNotRegular, {}};
        if (have_info && info.nNumberOfLinks > 1) return WriteFailure{WriteError::TargetHardLinked, {}};
    }
    target.exists = true;
    return std::nullopt;
}

void remove_stale(const Target& target) {
    const fs::path pattern = target.path.parent_path() / (L"." + target.path.filename().wstring() + L"*.tmp");
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // A live writer holds its temporary open without sharing, so this fails for it.
        if (is_temporary_name_of(found.cFileName, target.path)) {
            DeleteFileW((target.path.parent_path() / found.cFileName).c_str());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

Result create(const Target& target, TemporaryFile& file) {
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        const auto drawn = temporary_name(target.path);
        if (!drawn) return WriteFailure{WriteError::NameTooLong, {}};
        const fs::path& name = *drawn;
        HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            file.handle = handle;
            file.name = name;
            file.named_by_us = true;
            // Where the file system cannot mark it, a file left by a killed run is removed
            // by the next write to the same target (remove_stale).
            file.delete_on_close = set_delete_on_close(handle, true);
            return std::nullopt;
        }
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS) continue;
        if (code == ERROR_FILENAME_EXCED_RANGE) return failure_of(WriteError::NameTooLong, code);
        return failure_of(WriteError::CannotCreate, code);
    }
    return last_error(WriteError::CannotCreate);
}

// ReplaceFileW carries the target's security descriptor and attributes over itself.
Result carry_over(const Target&, TemporaryFile&) { return std::nullopt; }

Result write_pieces(TemporaryFile& file, std::span<const ByteSpan> pieces) {
    for (const auto& piece : pieces) {
        std::size_t done = 0;
        while (done < piece.size()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(piece.size() - done, 1U << 30));
            DWORD written = 0;
            if (!WriteFile(file.handle, piece.data() + done, chunk, &written, nullptr) || written == 0) {
                return last_error(WriteError::CannotWrite);
            }
            done += written;
        }
    }
    return std::nullopt;
}

Result write_at(TemporaryFile& file, std::uint64_t offset, ByteSpan bytes) {
    // A write at an offset moves the file pointer too: it is put back to the end after.
    std::size_t done = 0;
    while (done < bytes.size()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>((offset + done) & 0xFFFFFFFFU);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1U << 30));
        DWORD written = 0;
        if (!WriteFile(file.handle, bytes.data() + done, chunk, &written, &at) || written == 0) {
            return last_error(WriteError::CannotWrite);
        }
        done += written;
    }
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(file.handle, zero, nullptr, FILE_END)) return last_error(WriteError::CannotWrite);
    return std::nullopt;
}

std::variant<std::uint64_t, WriteFailure> copy_from(TemporaryFile&, ByteSource&, std::uint64_t, std::uint64_t) {
    return std::uint64_t{0};  // through a buffer: no call copies between two handles in place
}

Result flush(TemporaryFile& file) {
    if (!FlushFileBuffers(file.handle)) return last_error(WriteError::CannotWrite);
    return std::nullopt;
}

std::variant<std::size_t, WriteFailure> read_at(TemporaryFile& file, std::uint64_t offset,
                                                std::span<std::uint8_t> into) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1U << 30));
    if (!ReadFile(file.handle, into.data(), size, &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
        return last_error(WriteError::ReadBackIoError);
    }
    return static_cast<std::size_t>(got);
}

Result put_in_place(const Target& target, TemporaryFile& file) {
    // Complete and checked: the file must outlive its handle now.
    if (file.delete_on_close && !set_delete_on_close(file.handle, false)) return last_error(WriteError::CannotWrite);
    file.delete_on_close = false;
    if (!CloseHandle(std::exchange(file.handle, no_handle))) return last_error(WriteError::CannotWrite);
    constexpr int attempts = 10;
    constexpr DWORD pause_ms = 100;
    for (int attempt = 1;; ++attempt) {
        // ReplaceFileW keeps the target's security descriptor, attributes and creation time.
        const BOOL ok = target.exists ? ReplaceFileW(target.path.c_str(), file.name.c_str(), nullptr,
                                                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                                      : MoveFileExW(file.name.c_str(), target.path.c_str(), MOVEFILE_WRITE_THROUGH);
        if (ok) {
            file.commit();
            return std::nullopt;
        }
        const DWORD code = GetLastError();
        if (attempt >= attempts || !worth_retrying(code)) {
            if (code == ERROR_FILENAME_EXCED_RANGE) return failure_of(WriteError::NameTooLong, code);
            return failure_of(target.exists ? WriteError::CannotReplace : WriteError::CannotCreate, code);
        }
        Sleep(pause_ms);
    }
}

void discard(TemporaryFile& file) noexcept {
    if (file.handle != no_handle) CloseHandle(std::exchange(file.handle, no_handle));
    if (file.named_by_us) DeleteFileW(file.name.c_str());
    file.named_by_us = false;
}

}  // namespace korvane::write_steps

#endif
