/*
 * Turns an error code into a short German reason without a final full stop, so that callers can
 * build it into a sentence. One table serves both number systems: a row holds an errno value and
 * up to two Win32 codes, and the category of the error code decides which column is searched. A
 * code without a row falls back to the system's own words, in whatever language those come.
 */
#include "core/texts/system_reason.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "core/io/io_reason.hpp"

namespace korvane {
namespace {

// Win32 codes by number, so that the table is built and tested on every system; on
// Windows the static_asserts below hold them against <windows.h>.
constexpr unsigned long win_file_not_found = 2;
constexpr unsigned long win_path_not_found = 3;
constexpr unsigned long win_access_denied = 5;
constexpr unsigned long win_write_protect = 19;
constexpr unsigned long win_crc = 23;
constexpr unsigned long win_sharing_violation = 32;
constexpr unsigned long win_lock_violation = 33;
constexpr unsigned long win_handle_disk_full = 39;
constexpr unsigned long win_disk_full = 112;
constexpr unsigned long win_filename_exced_range = 206;
constexpr unsigned long win_file_too_large = 223;
constexpr unsigned long win_io_device = 1117;
constexpr unsigned long win_disk_quota_exceeded = 1295;

#ifdef _WIN32
// Ties the numbers written by hand to the SDK's names, so a mistyped one stops the Windows build
// instead of giving a wrong reason.
static_assert(win_file_not_found == ERROR_FILE_NOT_FOUND && win_path_not_found == ERROR_PATH_NOT_FOUND &&
              win_access_denied == ERROR_ACCESS_DENIED && win_write_protect == ERROR_WRITE_PROTECT &&
              win_crc == ERROR_CRC && win_sharing_violation == ERROR_SHARING_VIOLATION &&
              win_lock_violation == ERROR_LOCK_VIOLATION && win_handle_disk_full == ERROR_HANDLE_DISK_FULL &&
              win_disk_full == ERROR_DISK_FULL && win_filename_exced_range == ERROR_FILENAME_EXCED_RANGE &&
              win_file_too_large == ERROR_FILE_TOO_LARGE && win_io_device == ERROR_IO_DEVICE);
#ifdef ERROR_DISK_QUOTA_EXCEEDED  // not in every SDK's headers
static_assert(win_disk_quota_exceeded == ERROR_DISK_QUOTA_EXCEEDED);
#endif
#endif

// Real errno values are positive, so -1 cannot collide with one.
constexpr int none = -1;  // no errno value for this reason on this system

#ifdef EDQUOT
constexpr int errno_quota = EDQUOT;
#else
constexpr int errno_quota = none;
#endif

struct Reason {
    int posix;               // errno value, or `none`
    unsigned long windows;   // Win32 code, or 0
    // Used where two codes share one text, such as file not found (2) and path not found (3).
    unsigned long windows2;  // a second Win32 code meaning the same, or 0
    std::string_view text;
};

// The one table of the system's reasons in German.
constexpr std::array<Reason, 12> reasons{{
    {ENOENT, win_file_not_found, win_path_not_found, "Datei oder Ordner nicht gefunden"},
    {EACCES, win_access_denied, 0, "Zugriff verweigert"},
    {EPERM, 0, 0, "Zugriff verweigert"},
    {EROFS, win_write_protect, 0, "Das Dateisystem ist schreibgeschützt"},
    {ENOSPC, win_disk_full, win_handle_disk_full, "Kein Platz mehr auf dem Datenträger"},
    {errno_quota, win_disk_quota_exceeded, 0, "Das Speicherkontingent ist ausgeschöpft"},
    {EFBIG, win_file_too_large, 0, "Die Datei ist zu groß"},
    {EISDIR, 0, 0, "Das ist ein Ordner"},
    {ENAMETOOLONG, win_filename_exced_range, 0, "Der Name ist zu lang"},
    {EIO, win_io_device, win_crc, "Ein-/Ausgabefehler"},
    {none, win_sharing_violation, 0, "Die Datei wird gerade von einem anderen Programm verwendet"},
    {none, win_lock_violation, 0, "Die Datei wird gerade von einem anderen Programm verwendet"},
}};

#ifdef _WIN32
// The system's own words for a Win32 code, UTF-8: FormatMessageW, since the narrow
// message of std::system_category() comes in the local code page.
std::string windows_words(unsigned long code) {
    // With ALLOCATE_BUFFER the function allocates the text itself and stores its address here,
    // which is why the pointer's own address is passed under a cast. The buffer belongs to this
    // function and is released with LocalFree once its text has been copied.
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
    if (text != nullptr) LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.')) wide.pop_back();
    // Also covers a code the system has no message for, so the reason is never empty here: code
    // 9999 without a message gives "error 9999".
    if (wide.empty()) return "error " + std::to_string(code);
    // The first call only measures and the second one writes. The length is passed explicitly, so
    // no terminating zero is counted or written.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr,
                            nullptr);
    }
    return utf8;
}
#endif

}  // namespace

std::optional<std::string_view> german_posix_reason(int error_number) {
    // Rows without an errno value hold `none`, so without this check -1 would find one of them and
    // return its text.
    if (error_number == none) return std::nullopt;
    for (const auto& reason : reasons) {
        if (reason.posix == error_number) return reason.text;
    }
    return std::nullopt;
}

std::optional<std::string_view> german_windows_reason(unsigned long win32_code) {
    // Zero marks an unused column. Searched for, it would match the second Win32 code of the
    // EACCES row, and success would read "Zugriff verweigert".
    if (win32_code == 0) return std::nullopt;
    for (const auto& reason : reasons) {
        if (reason.windows == win32_code || reason.windows2 == win32_code) return reason.text;
    }
    return std::nullopt;
}

std::string system_reason(std::error_code code) {
    // Asked first, as this reason is the program's own and has no row in the table.
    if (code == IoReason::NoRoomForTemporaryName) {
        return "Der Pfad des Zielordners ist so lang, dass neben dem Ziel kein Platz für den Namen der temporären "
               "Datei ist";
    }
    std::optional<std::string_view> german;
#ifdef _WIN32
    // On Windows this category holds Win32 codes and the generic one errno values, and the same
    // number differs between them: 5 is access denied here, but EIO as an errno.
    if (code.category() == std::system_category()) {
        const auto win32_code = static_cast<unsigned long>(code.value());
        if (const auto words = german_windows_reason(win32_code)) return std::string(*words);
        return windows_words(win32_code);
    }
    if (code.category() == std::generic_category()) {
        german = german_posix_reason(code.value());
    }
#else
    // Elsewhere both categories hold errno values, so one search serves them.
    if (code.category() == std::system_category() || code.category() == std::generic_category()) {
        german = german_posix_reason(code.value());
    }
#endif
    if (german) return std::string(*german);
    // Reached by other categories and by numbers without a row. Stops and line ends go, because
    // the caller ends the sentence itself.
    std::string words = code.message();
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.')) words.pop_back();
    return words;
}

// The generic category makes the number count as an errno on Windows too, where the system
// category would read it as a Win32 code.
std::string errno_reason(int error_number) { return system_reason({error_number, std::generic_category()}); }

}  // namespace korvane
