/*
 * Wide-character Win32 helpers for the tests: they list a folder, read and write whole files, and
 * convert or probe text encodings. File names stay UTF-16 all the way to the system, so a test
 * compares what the file system really holds. The file helpers throw std::runtime_error when a
 * file cannot be opened, while names() and utf8() return an empty result on failure.
 */
#include "tests/windows/scratch_folder.hpp"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

namespace korvane::windows_test {

std::vector<std::wstring> ScratchFolder::names() const {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((path().wstring() + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") found.push_back(name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    // Search order depends on the file system; a caller has to sort its expected names the same
    // way, by code unit.
    std::sort(found.begin(), found.end());
    return found;
}

std::string utf8(const std::wstring& wide) {
    // The first call only measures. The length is passed explicitly, so no terminator is counted
    // or written; empty text gives size 0 and an empty result.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr,
                            nullptr);
    }
    return out;
}

bool fits_ansi_code_page(const std::wstring& text) {
    // The way a narrow API would carry it: best-fit mapping (ł becomes l) reports no
    // loss, so only the round trip tells.
    const int narrow_size =
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    // Size 0 means the conversion failed or the text is empty; both count as not fitting.
    if (narrow_size <= 0) return false;
    std::string narrow(static_cast<std::size_t>(narrow_size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), narrow_size, nullptr,
                        nullptr);
    const int wide_size = MultiByteToWideChar(CP_ACP, 0, narrow.data(), narrow_size, nullptr, 0);
    std::wstring back(static_cast<std::size_t>(wide_size > 0 ? wide_size : 0), L'\0');
    if (wide_size > 0) MultiByteToWideChar(CP_ACP, 0, narrow.data(), narrow_size, back.data(), wide_size);
    return back == text;
}

bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and the one in Windows does not.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string read_bytes_wide(const std::filesystem::path& file) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open for reading");
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(h);
    return bytes;
}

void write_bytes_wide(const std::filesystem::path& file, const std::string& bytes) {
    // CREATE_ALWAYS empties an existing file first, and share mode 0 keeps others from opening it
    // during the write.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open for writing");
    DWORD written = 0;
    BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    // Checked after CloseHandle so that a throw leaks no handle; a partial write counts as a
    // failure too.
    if (!ok || written != bytes.size()) throw std::runtime_error("short write");
}

}  // namespace korvane::windows_test
