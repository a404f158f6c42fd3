// The Windows replacement (ReplaceFileW over an existing file): the target ends up with
// the new bytes or keeps its old ones, and no temporary file is left behind either way.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/io/atomic_write.hpp"
#include "core/conversion/read_back_check.hpp"
#include "core/retag/retag.hpp"
#include "tests/support/jpeg_builder.hpp"
#include "tests/windows/child_process.hpp"
#include "tests/windows/scratch_folder.hpp"

namespace korvane::windows_test {
namespace {

const auto accept_all = [](std::span<const std::uint8_t>) { return true; };

std::vector<std::uint8_t> as_bytes(const std::string& text) { return {text.begin(), text.end()}; }
std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(AtomicReplace, ReplacesAnExistingFile) {
    ScratchFolder folder;
    const auto target = folder.path() / (kGermanName + L".jpg");
    write_bytes_wide(target, "the old, longer content of the file");

    const auto failure = replace_file_atomically(target, as_bytes("new"), accept_all);

    ASSERT_FALSE(failure) << failure->os_reason;
    EXPECT_EQ(read_bytes_wide(target), "new");
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{kGermanName + L".jpg"});
}

// As a user in a command prompt names a file: no folder, relative to the current one.
TEST(AtomicReplace, ReplacesAnExistingFileNamedWithoutAFolder) {
    ScratchFolder folder;
    const std::wstring name = kGermanName + L".jpg";
    write_bytes_wide(folder.path() / name, "old content");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());

    const auto failure = replace_file_atomically(name, as_bytes("new"), accept_all);

    std::filesystem::current_path(previous);
    ASSERT_FALSE(failure) << failure->os_reason;
    EXPECT_EQ(read_bytes_wide(folder.path() / name), "new");
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{name});
}

// The conversion may write over the very file it read: the bytes are held in memory.
TEST(AtomicReplace, ReplacesTheSourceItselfWithItsRetaggedBytes) {
    ScratchFolder folder;
    const auto source = folder.path() / (kGermanName + L" 72 dpi.jpg");
    const auto original = test::JpegBuilder().jfif(1, 72, 72).sof(600, 400).sos().eoi().build();
    write_bytes_wide(source, as_text(original));

    const std::string held = read_bytes_wide(source);
    const auto retagged = retag_to_300dpi(as_bytes(held));
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(retagged));
    const auto& bytes = std::get<std::vector<std::uint8_t>>(retagged);
    const auto failure = replace_file_atomically(source, bytes, [](std::span<const std::uint8_t> back) {
        return declares_300dpi(back, 600, 400);
    });

    ASSERT_FALSE(failure) << failure->os_reason;
    EXPECT_EQ(read_bytes_wide(source), as_text(bytes));
    EXPECT_NE(read_bytes_wide(source), held);
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{source.filename().wstring()});
}

// Why a replacement fails, and what it must leave.
struct FailedReplace {
    const char* name;
    bool hold_target_open;  // another program has the target open without sharing it
    bool reject_read_back;
    WriteError expected;

    // The row's name, not its bytes, in test names and failure messages.
    friend void PrintTo(const FailedReplace& row, std::ostream* out) { *out << row.name; }
};

// Wine's ReplaceFileW (8.0) leaves an empty "rfXXXX.tmp" of its own behind each time it
// fails; Windows' does not, and those are not Korvane's temporaries, which must be gone.
std::vector<std::wstring> names_but_wines_own(const ScratchFolder& folder) {
    auto names = folder.names();
    if (running_under_wine()) {
        std::erase_if(names, [](const std::wstring& name) {
            if (name.size() < 8 || name.size() > 10 || !name.starts_with(L"rf") || !name.ends_with(L".tmp")) {
                return false;
            }
            return std::all_of(name.begin() + 2, name.end() - 4, [](wchar_t c) { return std::iswxdigit(c) != 0; });
        });
    }
    return names;
}

class AtomicReplaceFailure : public testing::TestWithParam<FailedReplace> {};

TEST_P(AtomicReplaceFailure, LeavesTheTargetAsItWasAndNoTemporary) {
    const auto& row = GetParam();
    ScratchFolder folder;
    const auto target = folder.path() / (kGermanName + L".png");
    write_bytes_wide(target, "old bytes");

    HANDLE holder = INVALID_HANDLE_VALUE;
    if (row.hold_target_open) {
        holder = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    }
    const bool reject = row.reject_read_back;
    const auto failure =
        replace_file_atomically(target, as_bytes("new bytes"), [reject](std::span<const std::uint8_t>) { return !reject; });
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error, row.expected);
    if (row.hold_target_open) {
        EXPECT_TRUE(failure->os_reason);  // the system's reason reaches the user
    }
    EXPECT_EQ(read_bytes_wide(target), "old bytes");
    EXPECT_EQ(names_but_wines_own(folder), std::vector<std::wstring>{kGermanName + L".png"});
}

INSTANTIATE_TEST_SUITE_P(Windows, AtomicReplaceFailure,
                         testing::Values(FailedReplace{"TargetHeldOpen", true, false, WriteError::CannotReplace},
                                         FailedReplace{"ReadBackRejected", false, true, WriteError::NotDeclared300}),
                         [](const testing::TestParamInfo<FailedReplace>& info) { return info.param.name; });

// A run killed outright leaves its temporary; the next write to the same target removes
// the ones no program holds open, and nothing else.
TEST(AtomicReplace, RemovesOnlyUnheldTemporariesOfTheSameTarget) {
    ScratchFolder folder;
    const std::wstring name = kGermanName + L".jpg";
    const auto target = folder.path() / name;
    write_bytes_wide(target, "old");
    const std::wstring stale = L"." + name + L".korvane-0123456789ab.tmp";
    const std::wstring held = L"." + name + L".korvane-ba9876543210.tmp";
    const std::vector<std::wstring> others = {L"." + name + L".korvane-nothex000000.tmp",
                                              L".anderes.jpg.korvane-0123456789ab.tmp"};
    write_bytes_wide(folder.path() / stale, "left by a killed run");
    write_bytes_wide(folder.path() / held, "a live run's");
    for (const auto& other : others) write_bytes_wide(folder.path() / other, "not ours");
    HANDLE holder = CreateFileW((folder.path() / held).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    const auto failure = replace_file_atomically(target, as_bytes("new"), accept_all);
    CloseHandle(holder);

    ASSERT_FALSE(failure) << failure->os_reason;
    auto expected = others;
    expected.push_back(name);
    expected.push_back(held);
    std::sort(expected.begin(), expected.end());
    auto names = folder.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
}

// A process ended mid-write (Ctrl-C, the task manager, TerminateProcess) leaves no
// temporary: the new file is marked for deletion until it is complete.
TEST(AtomicReplace, AWriterEndedMidWriteLeavesNoTemporary) {
    ScratchFolder folder;
    const std::wstring name = kGermanName + L".png";
    const auto target = folder.path() / name;
    write_bytes_wide(target, "old");

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr;
    ASSERT_TRUE(CreatePipe(&out_read, &out_write, &inherit, 0));
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out_write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    const std::filesystem::path writer = KORVANE_STOPPED_WRITER_EXE;
    std::wstring command = quote_argument(writer.wstring()) + L" " + quote_argument(target.wstring());
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child));
    CloseHandle(out_write);
    char ready = 0;
    DWORD got = 0;
    const bool reached = ReadFile(out_read, &ready, 1, &got, nullptr) && got == 1 && ready == 'w';
    CloseHandle(out_read);
    const auto while_writing = folder.names();

    TerminateProcess(child.hProcess, 9);
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);

    ASSERT_TRUE(reached) << "the writer never reached its write";
    EXPECT_EQ(while_writing.size(), 2U) << "the temporary is there while the writer writes";
    EXPECT_EQ(names_but_wines_own(folder), std::vector<std::wstring>{name});
    EXPECT_EQ(read_bytes_wide(target), "old");
}

// NUL names the null device in every folder: a device, not a file to replace.
TEST(AtomicReplace, RefusesTheNullDeviceAsATarget) {
    ScratchFolder folder;
    const auto device = folder.path() / L"NUL";
    HANDLE opened = CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    const bool is_device = opened != INVALID_HANDLE_VALUE && GetFileType(opened) == FILE_TYPE_CHAR;
    if (opened != INVALID_HANDLE_VALUE) CloseHandle(opened);
    if (!is_device) GTEST_SKIP() << "NUL inside a folder is no device on this system";

    const auto failure = replace_file_atomically(device, as_bytes("new"), accept_all);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error, WriteError::TargetNotRegular);
    EXPECT_TRUE(names_but_wines_own(folder).empty());
}

TEST(AtomicReplace, RefusesAHardLinkedTarget) {
    ScratchFolder folder;
    const auto target = folder.path() / (kGermanName + L".jpg");
    write_bytes_wide(target, "old");
    const auto second = folder.path() / L"zweiter-name.jpg";
    if (!CreateHardLinkW(second.c_str(), target.c_str(), nullptr)) GTEST_SKIP() << "no hard links here";

    const auto failure = replace_file_atomically(target, as_bytes("new"), accept_all);

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error, WriteError::TargetHardLinked);
    EXPECT_EQ(read_bytes_wide(target), "old");
    EXPECT_EQ(read_bytes_wide(second), "old");
}

}  // namespace
}  // namespace korvane::windows_test
