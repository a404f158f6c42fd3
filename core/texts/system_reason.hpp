#pragma once
// The operating system's reason for a failed file operation, in German where it is one of
// the reasons a user meets every day, and in the system's own words otherwise; and the
// engine's own reasons (io/io_reason.hpp), which travel the same way.

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace korvane {

// The German words for a POSIX errno value, or nullopt where the table has none.
std::optional<std::string_view> german_posix_reason(int error_number);

// The German words for a Win32 error code (GetLastError()), or nullopt where the table
// has none. Plain numbers, so the table is the same on every system.
std::optional<std::string_view> german_windows_reason(unsigned long win32_code);

// The reason for `code` as a user reads it, UTF-8: German for the common reasons (not
// found, permission denied, read-only file system, no space left, over quota, file too
// large, is a folder, name too long, input/output error, file in use), else the system's
// own message (FormatMessageW on Windows, in UTF-8), and German for the engine's own
// reasons (IoReason). std::generic_category() codes are errno values everywhere;
// std::system_category() codes are errno values on POSIX and Win32 codes on Windows.
std::string system_reason(std::error_code code);

// system_reason() of the errno value `error_number`.
std::string errno_reason(int error_number);

}  // namespace korvane
