// make_umlaut_fixtures FOLDER: writes the umlaut fixtures into FOLDER (made if missing)
// through the wide file API and prints one line per file, UTF-8: "+ NAME" for a file
// korvane-check can convert, "- NAME" for the others. The script that holds
// korvane-check.exe against the Linux build reads them.

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/windows/scratch_folder.hpp"
#include "tests/windows/umlaut_fixtures.hpp"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: make_umlaut_fixtures FOLDER\n", stderr);
        return 2;
    }
    using namespace korvane::windows_test;
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const auto& fixture : umlaut_fixtures()) {
        write_bytes_wide(folder / fixture.name, std::string(fixture.bytes.begin(), fixture.bytes.end()));
        const std::string line = (fixture.convertible ? "+ " : "- ") + utf8(fixture.name) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return 0;
}
