// Paths reach the Windows file system as UTF-16: a name the ANSI code page cannot hold
// is created, found and read back exactly as the user typed it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/io/atomic_write.hpp"
#include "tests/windows/scratch_folder.hpp"

namespace korvane::windows_test {
namespace {

const auto accept_all = [](std::span<const std::uint8_t>) { return true; };

std::vector<std::uint8_t> some_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Without this the tests below could pass through the narrow API by luck.
TEST(WidePaths, TheTestNameCannotPassThroughTheAnsiCodePage) {
    EXPECT_FALSE(fits_ansi_code_page(kGermanName));
    EXPECT_TRUE(fits_ansi_code_page(L"Pruefbild fuer Groesse"));
}

TEST(WidePaths, AtomicWriteCreatesANewFileUnderItsExactName) {
    ScratchFolder folder;
    const std::wstring name = kGermanName + L".png";
    const auto bytes = some_bytes("new file");

    const auto failure = replace_file_atomically(folder.path() / name, bytes, accept_all);

    ASSERT_FALSE(failure) << failure->os_reason;
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{name});
    EXPECT_EQ(read_bytes_wide(folder.path() / name), "new file");
}

TEST(WidePaths, AtomicWriteIntoAFolderWithAWideName) {
    ScratchFolder outer;
    const auto folder = outer.path() / (kGermanName + L" Ordner");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const auto target = folder / L"Bild ä.jpg";

    const auto failure = replace_file_atomically(target, some_bytes("in a wide folder"), accept_all);

    ASSERT_FALSE(failure) << failure->os_reason;
    EXPECT_EQ(read_bytes_wide(target), "in a wide folder");
}

}  // namespace
}  // namespace korvane::windows_test
