// The durable atomic replace: the target holds the old bytes or the new ones, and no
// temporary file outlives a failure.

#include <gtest/gtest.h>

#include "core/io/atomic_write.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_access.hpp"

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

// Runs replace_file_atomically against real folders: it returns nullopt on success, or a failure
// with an error and, where the system gave one, a reason. The tests then compare the target's
// bytes, and often the names in the folder, where a leftover temporary file would show up as an
// extra name. This check accepts whatever was read back, so that a failure in the tests using it
// comes from the file system and not from the contents. The POSIX part adds permissions, owner,
// links and a write that breaks off.
const ReadBackCheck accept_all = [](std::span<const std::uint8_t>) { return true; };

TEST(AtomicWrite, CreatesANewFileWithTheBytes) {
    TempDir dir;
    const Bytes bytes = bytes_of("new contents");
    const auto target = dir.path() / "neu.jpg";
    ASSERT_EQ(replace_file_atomically(target, bytes, accept_all), std::nullopt);
    EXPECT_EQ(read_file(target), bytes);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"neu.jpg"});
}

TEST(AtomicWrite, ReplacesTheFileTheBytesCameFrom) {
    TempDir dir;
    const auto target = dir.write("bild.jpg", bytes_of("the original, longer than what replaces it"));
    const Bytes held = read_file(target);  // the caller holds the source in memory
    Bytes changed = held;
    // Cut to "the origin", shorter than the file it replaces: a write over the old file without
    // truncating it would leave the old tail behind and fail the comparison.
    changed.resize(10);
    ASSERT_EQ(replace_file_atomically(target, changed, accept_all), std::nullopt);
    EXPECT_EQ(read_file(target), changed);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"bild.jpg"});
}

TEST(AtomicWrite, HandsTheBytesReadBackToTheCheck) {
    TempDir dir;
    const Bytes bytes = bytes_of("checked");
    Bytes seen;
    const ReadBackCheck keep = [&](std::span<const std::uint8_t> back) {
        // Copied out, because a span owns no bytes and the comparison is made only after the call
        // has returned.
        seen.assign(back.begin(), back.end());
        return true;
    };
    ASSERT_EQ(replace_file_atomically(dir.path() / "a.png", bytes, keep), std::nullopt);
    EXPECT_EQ(seen, bytes);
}

TEST(AtomicWrite, AbandonsAWriteTheCheckRejects) {
    TempDir dir;
    const auto target = dir.write("alt.jpg", bytes_of("old"));
    // A false from the check is reported as NotDeclared300 whatever the bytes are. The target
    // still reads "old" afterwards, so the check has its say before the target is replaced.
    const auto failure = replace_file_atomically(target, bytes_of("new"), [](std::span<const std::uint8_t>) { return false; });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error, WriteError::NotDeclared300);
    EXPECT_EQ(read_file(target), bytes_of("old"));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"alt.jpg"});
}

TEST(AtomicWrite, ATargetWhoseFolderIsAFileCannotBeCreated) {
    // Permission bits do not stop root; a regular file standing where the folder should
    // be stops everyone.
    TempDir dir;
    const auto not_a_folder = dir.write("datei.txt", bytes_of("x"));
    const auto failure = replace_file_atomically(not_a_folder / "bild.jpg", bytes_of("new"), accept_all);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error, WriteError::CannotCreate);
    EXPECT_TRUE(failure->os_reason) << "the system's reason is passed on";
    EXPECT_EQ(read_file(not_a_folder), bytes_of("x"));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"datei.txt"});
}

TEST(AtomicWrite, AMissingFolderCannotBeCreated) {
    TempDir dir;
    // The missing folder is not created on the way: the parent stays empty.
    const auto failure = replace_file_atomically(dir.path() / "fehlt" / "bild.jpg", bytes_of("new"), accept_all);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error, WriteError::CannotCreate);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(AtomicWrite, AFolderInTheTargetsPlaceIsLeftAlone) {
    TempDir dir;
    fs::create_directory(dir.path() / "ordner.jpg");
    // The file inside makes the folder non-empty, and lets the test see that its contents survive.
    // CannotReplace, unlike CannotCreate in the tests above, places the failure at the step that
    // puts the new bytes in the target's place.
    dir.write("ordner.jpg/inhalt", bytes_of("kept"));
    const auto failure = replace_file_atomically(dir.path() / "ordner.jpg", bytes_of("new"), accept_all);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error, WriteError::CannotReplace);
    EXPECT_TRUE(failure->os_reason);
    EXPECT_EQ(read_file(dir.path() / "ordner.jpg" / "inhalt"), bytes_of("kept"));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"ordner.jpg"});
}

#ifndef _WIN32

// The mask drops the file type and keeps the permission, set-id and sticky bits: 0100640 becomes
// 0640. A failed stat is recorded and gives 0, as an ASSERT cannot be used in a function that
// returns a value.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(AtomicWrite, KeepsTheTargetsPermissions) {
    TempDir dir;
    const auto target = dir.write("rechte.png", bytes_of("old"));
    // 0640 is neither the 0600 of a private temporary file nor the 0644 usual for a new one, so
    // losing the old mode would show.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(replace_file_atomically(target, bytes_of("new"), accept_all), std::nullopt);
    EXPECT_EQ(read_file(target), bytes_of("new"));
    EXPECT_EQ(mode_of(target), 0640U);
}

TEST(AtomicWrite, KeepsTheTargetsOwnerWhereAllowed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may hand a file to another owner";
    }
    TempDir dir;
    const auto target = dir.write("besitz.png", bytes_of("old"));
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    ASSERT_EQ(replace_file_atomically(target, bytes_of("new"), accept_all), std::nullopt);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534U);
    EXPECT_EQ(st.st_gid, 65534U);
}

TEST(AtomicWrite, ANewFileGetsTheUsualPermissions) {
    TempDir dir;
    // The umask belongs to the whole process. It is fixed here so that 0666 without 022 gives 0644
    // on every machine, and put back before the first ASSERT, which would leave the test early.
    const mode_t mask = ::umask(022);
    const auto target = dir.path() / "neu.png";
    const auto failure = replace_file_atomically(target, bytes_of("new"), accept_all);
    ::umask(mask);
    ASSERT_EQ(failure, std::nullopt);
    EXPECT_EQ(mode_of(target), 0644U) << "not the 0600 of a private temporary file";
}

TEST(AtomicWrite, ReplacesTheFileALinkPointsTo) {
    TempDir dir;
    const auto real = dir.write("echt.jpg", bytes_of("old"));
    // The link's text is relative and resolves against the link's own folder. Renaming a new file
    // onto the link's path would replace the link itself, which is why both link and pointed-to
    // file are checked.
    fs::create_symlink("echt.jpg", dir.path() / "link.jpg");
    ASSERT_EQ(replace_file_atomically(dir.path() / "link.jpg", bytes_of("new"), accept_all), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.jpg"));
    EXPECT_EQ(read_file(real), bytes_of("new"));
}

TEST(AtomicWrite, AWriteThatFailsPartWayLeavesTheTargetAsItWas) {
    TempDir dir;
    const Bytes old = bytes_of("the old picture");
    const auto target = dir.write("voll.jpg", old);
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    const Bytes big(256 * 1024, 0x5A);

    // In a child, so the file size limit binds only there; with SIGXFSZ ignored the
    // write past the limit fails with EFBIG as a full disk fails with ENOSPC.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        // 64 KiB against the 256 KiB of big: the write starts normally and breaks off part way,
        // with the temporary file already there to be cleaned up.
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto failure = replace_file_atomically(target, big, accept_all);
        // A failed expectation in the child would not reach the parent's test result, so the
        // outcome is squeezed into the exit code. _exit then runs no destructors or exit handlers,
        // which keeps the child's copy of dir from acting on the folder the parent still examines.
        const bool as_expected = failure && failure->error == WriteError::CannotWrite && failure->os_reason;
        ::_exit(as_expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code means something only after a normal exit; a child killed by a signal is caught
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with CannotWrite and a reason";
    EXPECT_EQ(read_file(target), old);
    EXPECT_EQ(mode_of(target), 0604U);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"voll.jpg"}) << "a temporary file was left";
}

#endif

}  // namespace
}  // namespace korvane::test
