#pragma once
// A fresh folder for one test under the system's temporary folder, removed afterwards,
// and the names Windows-specific tests give their files.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace korvane::windows_test {

// Umlauts, a sharp s and spaces, as a German user names a file, plus two letters that no
// Western code page holds (Polish ł, Greek Ω): a name that went through the ANSI code page
// comes out changed, so a test using it can tell the wide path from the narrow one.
inline const std::wstring kGermanName = L"Prüfbild für Größe mit Leerzeichen ł Ω";

class ScratchFolder {
public:
    const std::filesystem::path& path() const { return folder_.path(); }

    // The names in the folder as the file system holds them (FindFirstFileW), sorted.
    std::vector<std::wstring> names() const;

private:
    test::TempDir folder_;
};

// `wide` as UTF-8, the encoding korvane-check prints in.
std::string utf8(const std::wstring& wide);

// Whether `text` survives the round trip through the process' ANSI code page unchanged.
bool fits_ansi_code_page(const std::wstring& text);

// Whether the process runs under Wine rather than on Windows itself.
bool running_under_wine();

// The whole file's bytes, read with CreateFileW.
std::string read_bytes_wide(const std::filesystem::path& file);
// Writes `bytes` to `file` with CreateFileW, replacing what was there.
void write_bytes_wide(const std::filesystem::path& file, const std::string& bytes);

}  // namespace korvane::windows_test
