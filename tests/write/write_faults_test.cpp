// The atomic writer against failing system calls, fatal signals and odd targets (POSIX):
// the target byte-identical, no temporary left, and the sentence the user reads.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "core/conversion/conversion.hpp"
#include "core/io/atomic_write.hpp"
#include "core/texts/catalogue.hpp"
#include "core/texts/system_reason.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_access.hpp"
#include "tests/write/picture_rows.hpp"
#include "tests/write/system_call_faults.hpp"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

const ReadBackCheck accept_all = [](std::span<const std::uint8_t>) { return true; };

Bytes jpeg_72dpi() { return JpegBuilder().jfif(1, 72, 72).sof(600, 400).decodable_scan().eoi().build(); }

// ---- The fault table ------------------------------------------------------------------

struct FaultRow {
    const char* name;
    Fault fault;
    const char* text;      // what the user reads
    bool replaced = false; // the target holds the new file after all
};

// How the new file is made: unnamed with O_TMPFILE, or, where the file system lacks it,
// under its hidden name from the start.
enum class Making { Unnamed, Named };

const FaultRow fault_rows[] = {
    {"WriteFails", {Call::Write, ENOSPC, 1},
     "Die Datei konnte nicht geschrieben werden: Kein Platz mehr auf dem Datenträger."},
    {"WriteOverQuota", {Call::Write, EDQUOT, 0},
     "Die Datei konnte nicht geschrieben werden: Das Speicherkontingent ist ausgeschöpft."},
    {"FileFsyncFails", {Call::FileFsync, EIO, 0}, "Die Datei konnte nicht geschrieben werden: Ein-/Ausgabefehler."},
    {"CloseFails", {Call::Close, EIO, 0}, "Die Datei konnte nicht geschrieben werden: Ein-/Ausgabefehler."},
    {"RenameFails", {Call::Rename, EROFS, 0},
     "Die vorhandene Datei konnte nicht ersetzt werden: Das Dateisystem ist schreibgeschützt."},
    {"ReadBackIoError", {Call::ReadBack, EIO, 0},
     "Die geschriebene Datei konnte zur Prüfung nicht gelesen werden und wurde verworfen: Ein-/Ausgabefehler."},
    {"ReadBackDiffers", {Call::ReadBackAltered, 0, 0},
     "Die geschriebene Datei war beim Zurücklesen nicht dieselbe und wurde verworfen."},
    {"ReadBackShort", {Call::ReadBackShort, 0, 0},
     "Die geschriebene Datei war beim Zurücklesen nicht dieselbe und wurde verworfen."},
    {"ReadBackLong", {Call::ReadBackLong, 0, 0},
     "Die geschriebene Datei war beim Zurücklesen nicht dieselbe und wurde verworfen."},
    {"LinkFails", {Call::Link, ENOSPC, 0},
     "Die Datei konnte nicht angelegt werden: Kein Platz mehr auf dem Datenträger."},
    {"NamedOpenFails", {Call::NamedOpen, EACCES, 0}, "Die Datei konnte nicht angelegt werden: Zugriff verweigert."},
    // The folder is flushed after the rename (that is what makes the rename durable), so
    // the new file is in place: the user hears that it may not survive a power cut.
    {"FolderFsyncFails", {Call::FolderFsync, EIO, 0},
     "Die neue Datei ist geschrieben, aber ihr Ordner konnte nicht auf den Datenträger gesichert werden; nach "
     "einem Stromausfall kann die alte Datei zurück sein: Ein-/Ausgabefehler.",
     true},
};

// Which writer the conversion uses: a file of the same format is retagged and written
// from memory; one of another format is encoded straight into the new file.
enum class Path { Lossless, Reencoded, IntoTiff };

using FaultCase = std::tuple<FaultRow, Making, Path>;

// Each row with each way of making the new file that makes the row's call, on each path.
std::vector<FaultCase> fault_cases() {
    std::vector<FaultCase> cases;
    for (const Path path : {Path::Lossless, Path::Reencoded, Path::IntoTiff}) {
#ifndef KORVANE_CORE_CODECS
        if (path != Path::Lossless) continue;
#endif
        for (const auto& row : fault_rows) {
            if (row.fault.call != Call::NamedOpen) cases.emplace_back(row, Making::Unnamed, path);
            if (row.fault.call != Call::Link) cases.emplace_back(row, Making::Named, path);
        }
    }
    return cases;
}

void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name; }
void PrintTo(Making making, std::ostream* out) { *out << (making == Making::Unnamed ? "unnamed" : "named"); }
void PrintTo(Path path, std::ostream* out) {
    *out << (path == Path::Lossless ? "lossless" : path == Path::Reencoded ? "reencoded" : "into TIFF");
}

// The source and the target's name for `path`: a JPEG at 72 DPI kept a JPEG, or a BMP
// (whose rows the test's decoder gives) written as a PNG of more than 1 MiB.
struct Conversion {
    Bytes source;
    std::string target;
    PictureDecoder decode;
};

Conversion conversion_on(Path path) {
    if (path == Path::Lossless) return {jpeg_72dpi(), "alt.jpg", {}};
#ifdef KORVANE_CORE_CODECS
    // Large enough that the encoder is still at work when the writer first writes (its
    // buffer holds 1 MiB), so a failing write reaches the encoder too.
    // Into TIFF the directory is written last, over the room left for it at the start.
    return {bmp_file(1200, 1000, 2835, 2835), path == Path::IntoTiff ? "alt.tif" : "alt.png", grey_decoder};
#else
    return {};
#endif
}

class WriteFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(WriteFault, LeavesTheTargetAsItWasNoTemporaryAndSaysWhatFailed) {
    const auto& [row, making, path] = GetParam();
    const Conversion conversion = conversion_on(path);
    TempDir dir;
    const Bytes old = bytes_of("the old picture, which must survive");
    const auto target = dir.write(conversion.target, old);

    std::optional<ConversionFailure> failure;
    {
        const SystemCallFaults faults(row.fault, making == Making::Unnamed);
        failure = convert_to_300dpi(conversion.source, target, conversion.decode);
    }
    ASSERT_TRUE(failure.has_value()) << "the fault went unnoticed";
    EXPECT_EQ(conversion_failure_text(*failure), row.text);
    if (row.replaced) {
        EXPECT_NE(read_file(target), old);
    } else {
        EXPECT_EQ(read_file(target), old);
    }
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{conversion.target}) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(Table, WriteFault,
                         ::testing::ValuesIn(fault_cases()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Making::Unnamed ? "_Unnamed" : "_Named") +
                                    (std::get<2>(info.param) == Path::Lossless    ? "_Lossless"
                                     : std::get<2>(info.param) == Path::Reencoded ? "_Reencoded"
                                                                                  : "_IntoTiff");
                         });


// The order that makes the replacement durable: the file on disk before it gets the
// target's name, the folder on disk after, so a power cut finds the old file or the new.
// Both writers: the one for held bytes and the streamed one.
TEST(DurableOrder, FileFlushedBeforeTheRenameFolderFlushedAfter) {
    for (const bool streamed : {false, true})
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(streamed ? "streamed" : "held bytes");
        TempDir dir;
        const auto target = dir.write("alt.jpg", bytes_of("old"));
        std::vector<std::string> calls;
        {
            const SystemCallFaults faults({}, unnamed);
            const auto failure =
                streamed ? replace_file_streamed(
                               target, [](const ByteWriter& write) { return write(bytes_of("the new bytes")); },
                               accept_all)
                         : replace_file_atomically(target, bytes_of("the new bytes"), accept_all);
            ASSERT_EQ(failure, std::nullopt);
            calls = faults.calls();
        }
        const auto at = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call); };
        const auto last_write = std::find(calls.rbegin(), calls.rend(), "Write").base();
        ASSERT_NE(at("Rename"), calls.end());
        EXPECT_TRUE(last_write <= at("FileFsync") && at("FileFsync") < at("ReadBack") && at("ReadBack") < at("Rename"))
            << "unnamed " << unnamed << ": written, flushed, read back, then renamed";
        EXPECT_NE(std::find(at("Rename"), calls.end(), "FolderFsync"), calls.end()) << "the folder is flushed after the rename";
        EXPECT_EQ(read_file(target), bytes_of("the new bytes"));
    }
}

TEST(DurableOrder, AFileOfPiecesIsWrittenAndCheckedPieceByPiece) {
    TempDir dir;
    const auto target = dir.path() / "stuecke.jpg";
    const Bytes a = bytes_of("head "), b(3 * 1024 * 1024 + 17, 0x42), c = bytes_of(" tail");
    const ByteSpan pieces[] = {a, {}, b, c};
    std::size_t judged = 0;
    const auto failure = replace_file_atomically(target, pieces, [&](std::span<const ByteSpan> seen) {
        judged = seen.size();
        return true;
    });
    ASSERT_EQ(failure, std::nullopt);
    Bytes whole = a;
    whole.insert(whole.end(), b.begin(), b.end());
    whole.insert(whole.end(), c.begin(), c.end());
    EXPECT_EQ(read_file(target), whole);
    EXPECT_EQ(judged, 4U);
}

// ---- Fatal signals ------------------------------------------------------------------------

// A child that writes a large file and stops part-way, so that it can be killed there.
struct StoppedWriter {
    pid_t pid = -1;
};

int stop_pipe = -1;  // in the child: where it says "I am mid-write"

ssize_t write_then_stop(int fd, const iovec* pieces, int count) {
    const ssize_t n = system_calls::real().writev(fd, pieces, count > 0 ? 1 : 0);
    const char ready = 'w';
    (void)!::write(stop_pipe, &ready, 1);
    for (;;) ::pause();
    return n;
}

// Forks a child that replaces `target` and stops in its first write; returns once the
// child is there.
pid_t start_stopped_writer(const fs::path& target, bool unnamed) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        stop_pipe = fds[1];
        const SystemCallFaults faults({}, unnamed);
        system_calls::table().writev = write_then_stop;
        const Bytes big(8 * 1024 * 1024, 0x17);
        replace_file_atomically(target, big, accept_all);
        ::_exit(3);
    }
    ::close(fds[1]);
    char ready = 0;
    EXPECT_EQ(::read(fds[0], &ready, 1), 1) << "the child never reached its write";
    ::close(fds[0]);
    return child;
}

std::set<std::string> temporaries_in(const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& name : names_in(folder)) {
        if (name.find(".korvane-") != std::string::npos) found.insert(name);
    }
    return found;
}

struct SignalRow {
    const char* name;
    int signal;
    bool unnamed;
};

void PrintTo(const SignalRow& row, std::ostream* out) { *out << row.name; }

class KilledMidWrite : public ::testing::TestWithParam<SignalRow> {};

TEST_P(KilledMidWrite, LeavesNoTemporaryAndTheTargetAsItWas) {
    const SignalRow& row = GetParam();
    TempDir dir;
    const auto target = dir.write("bild.jpg", bytes_of("old"));
    const pid_t child = start_stopped_writer(target, row.unnamed);
    // The named temporary is really there while the child writes: the test is not vacuous.
    EXPECT_EQ(temporaries_in(dir.path()).size(), row.unnamed ? 0U : 1U);
    ASSERT_EQ(::kill(child, row.signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the signal did not end the child";
    EXPECT_EQ(WTERMSIG(status), row.signal);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"bild.jpg"});
    EXPECT_EQ(read_file(target), bytes_of("old"));
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledMidWrite,
                         ::testing::Values(SignalRow{"SigtermUnnamed", SIGTERM, true},
                                           SignalRow{"SigkillUnnamed", SIGKILL, true},
                                           SignalRow{"SigtermNamed", SIGTERM, false},
                                           SignalRow{"SigintNamed", SIGINT, false},
                                           SignalRow{"SighupNamed", SIGHUP, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KilledMidWrite, ATemporaryLeftBySigkillIsRemovedByTheNextWrite) {
    TempDir dir;
    const auto target = dir.write("bild.jpg", bytes_of("old"));
    const pid_t child = start_stopped_writer(target, false);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(temporaries_in(dir.path()).size(), 1U) << "SIGKILL cannot be caught: the named temporary stays";

    ASSERT_EQ(replace_file_atomically(target, bytes_of("new"), accept_all), std::nullopt);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"bild.jpg"});
}

// A second run on the same target while the first is still writing: the first's named
// temporary is no stale one, so the second must not take it away from under it.
TEST(StaleTemporaries, ALiveWritersTemporaryIsNotRemoved) {
    TempDir dir;
    const auto target = dir.write("bild.jpg", bytes_of("old"));
    const pid_t child = start_stopped_writer(target, false);
    const auto live = temporaries_in(dir.path());
    ASSERT_EQ(live.size(), 1U);

    const auto failure = replace_file_atomically(target, bytes_of("new"), accept_all);
    const auto after = temporaries_in(dir.path());
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    ASSERT_EQ(failure, std::nullopt);
    EXPECT_EQ(after, live) << "the live writer's temporary was removed";
    EXPECT_EQ(read_file(target), bytes_of("new"));
}

// Two runs write one target; the first has its file complete, checked and named, and is
// held back right before its rename while the second cleans up and writes. The first's
// temporary is still locked then, so it is no stale one: both runs succeed.
int rename_go = -1, rename_ready = -1;  // in the held-back child

int rename_when_told(const char* from, const char* to) {
    const char ready = 'r';
    (void)!::write(rename_ready, &ready, 1);
    char go = 0;
    (void)!::read(rename_go, &go, 1);
    return system_calls::real().rename(from, to);
}

TEST(StaleTemporaries, AFinishedTemporaryWaitingForItsRenameIsNotRemoved) {
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        TempDir dir;
        const auto target = dir.write("bild.jpg", bytes_of("old"));
        int ready[2], go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t first = ::fork();
        if (first == 0) {
            rename_ready = ready[1], rename_go = go[0];
            const SystemCallFaults faults({}, unnamed);
            system_calls::table().rename = rename_when_told;
            const auto failure = replace_file_atomically(target, bytes_of("first"), accept_all);
            ::_exit(failure ? 1 : 0);
        }
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the first run never reached its rename";
        ASSERT_EQ(temporaries_in(dir.path()).size(), 1U);

        const auto second = replace_file_atomically(target, bytes_of("second"), accept_all);
        (void)!::write(go[1], "g", 1);
        int status = 0;
        ASSERT_EQ(::waitpid(first, &status, 0), first);
        for (const int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
        EXPECT_EQ(second, std::nullopt);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the first run's finished file was taken for a stale one";
        EXPECT_EQ(read_file(target), bytes_of("first"));
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"bild.jpg"});
    }
}

TEST(StaleTemporaries, OnlyUnheldOnesOfTheSameTargetAreRemoved) {
    TempDir dir;
    const auto target = dir.write("bild.jpg", bytes_of("old"));
    const std::string stale = ".bild.jpg.korvane-0123456789ab.tmp";
    const std::string held = ".bild.jpg.korvane-ba9876543210.tmp";
    const std::set<std::string> others = {".bild.jpg.korvane-nothex000000.tmp", ".anderes.jpg.korvane-0123456789ab.tmp",
                                          ".bild.jpg.korvane-0123456789a.tmp", "bild.jpg.korvane-0123456789ab.tmp"};
    dir.write(stale, bytes_of("left by a killed run"));
    dir.write(held, bytes_of("a live run's"));
    for (const auto& name : others) dir.write(name, bytes_of("not ours to remove"));

    // Another live process holds `held` locked, as a writer does.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open((dir.path() / held).c_str(), O_RDWR);
        ::flock(fd, LOCK_EX);
        (void)!::write(fds[1], "h", 1);
        for (;;) ::pause();
    }
    char ready = 0;
    ASSERT_EQ(::read(fds[0], &ready, 1), 1);

    const auto failure = replace_file_atomically(target, bytes_of("new"), accept_all);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_EQ(failure, std::nullopt);
    std::set<std::string> expected = others;
    expected.insert({"bild.jpg", held});
    EXPECT_EQ(names_in(dir.path()), expected);
}

// ---- Targets that are not plain files -------------------------------------------------------

TEST(OddTargets, APipeADeviceAndLinksToThemAreRefusedAndLeftAlone) {
    TempDir dir;
    const auto fifo = dir.path() / "pipe.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("pipe.jpg", dir.path() / "zur-pipe.jpg");
    std::vector<fs::path> refused = {fifo, dir.path() / "zur-pipe.jpg"};
    // A device node of our own (the null device's numbers), never the system's /dev/null.
    const auto device = dir.path() / "geraet.jpg";
    const bool have_device = ::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    if (have_device) {
        fs::create_symlink("geraet.jpg", dir.path() / "zum-geraet.jpg");
        refused.push_back(device);
        refused.push_back(dir.path() / "zum-geraet.jpg");
    }
    const auto before = names_in(dir.path());
    for (const auto& target : refused) {
        const auto failure = convert_to_300dpi(jpeg_72dpi(), target);
        ASSERT_TRUE(failure.has_value()) << target;
        EXPECT_EQ(conversion_failure_text(*failure),
                  "Das Ziel ist keine gewöhnliche Datei, sondern ein Gerät oder eine Pipe; es wurde nicht ersetzt.");
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    if (have_device) {
        EXPECT_TRUE(fs::is_character_file(device));
    }
    EXPECT_EQ(names_in(dir.path()), before);
    if (!have_device) GTEST_SKIP() << "device rows need the right to make a device node (root)";
}

// A link that points to nothing yet gets the file it names, in the folder it names, and
// stays a link; one into a folder that does not exist, and links that go round, are
// refused and left as they were.
TEST(OddTargets, ALinkToNothingYetGetsTheFileItNamesLoopsAndMissingFoldersAreRefused) {
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
        const char* target;
        const char* written;  // the file made, relative to the folder; null: refused
        std::optional<ConversionError> refusal;
    };
    const Row rows[] = {
        {"Dangling", {{"zeiger.jpg", "fehlt.jpg"}}, "zeiger.jpg", "fehlt.jpg", std::nullopt},
        {"DanglingIntoASubfolder", {{"zeiger.jpg", "unter/fehlt.jpg"}}, "zeiger.jpg", "unter/fehlt.jpg", std::nullopt},
        {"DanglingThroughAChain", {{"a.jpg", "b.jpg"}, {"b.jpg", "unter/c.jpg"}}, "a.jpg", "unter/c.jpg", std::nullopt},
        {"DanglingIntoAMissingFolder", {{"zeiger.jpg", "weg/fehlt.jpg"}}, "zeiger.jpg", nullptr,
         ConversionError::TargetLinkDangling},
        {"ToItself", {{"selbst.jpg", "selbst.jpg"}}, "selbst.jpg", nullptr, ConversionError::TargetLinkLoop},
        {"RoundTwo", {{"a.jpg", "b.jpg"}, {"b.jpg", "a.jpg"}}, "a.jpg", nullptr, ConversionError::TargetLinkLoop},
        {"ThroughAFolderLoop", {{"schleife", "schleife"}}, "schleife/bild.jpg", nullptr, ConversionError::TargetLinkLoop},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        fs::create_directory(dir.path() / "unter");
        for (const auto& [name, to] : row.links) fs::create_symlink(to, dir.path() / name);
        const auto before = names_in(dir.path());
        const auto failure = convert_to_300dpi(jpeg_72dpi(), dir.path() / row.target, {});
        for (const auto& [name, to] : row.links) {
            EXPECT_TRUE(fs::is_symlink(dir.path() / name)) << name << " is no longer a link";
            EXPECT_EQ(fs::read_symlink(dir.path() / name), to);
        }
        if (row.refusal) {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->error, *row.refusal) << conversion_failure_text(*failure);
            EXPECT_EQ(names_in(dir.path()), before);
            EXPECT_TRUE(names_in(dir.path() / "unter").empty());
            continue;
        }
        ASSERT_EQ(failure, std::nullopt) << conversion_failure_text(*failure);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / row.written)));
        EXPECT_NE(read_file(dir.path() / row.target), Bytes{});
        EXPECT_EQ(read_file(dir.path() / row.target), read_file(dir.path() / row.written));
        EXPECT_EQ(temporaries_in(dir.path()), std::set<std::string>{});
        EXPECT_EQ(temporaries_in(dir.path() / "unter"), std::set<std::string>{});
    }
}

TEST(OddTargets, AHardLinkedTargetIsRefusedAndBothNamesKeepTheirBytes) {
    TempDir dir;
    const auto target = dir.write("bild.jpg", bytes_of("old"));
    fs::create_hard_link(target, dir.path() / "zweiter-name.jpg");
    const auto failure = convert_to_300dpi(jpeg_72dpi(), target);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error, ConversionError::TargetHardLinked);
    EXPECT_EQ(read_file(target), bytes_of("old"));
    EXPECT_EQ(fs::hard_link_count(target), 2U);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"bild.jpg", "zweiter-name.jpg"}));
}

TEST(OddTargets, ANameTooLongForTheFileSystemSaysSo) {
    TempDir dir;
    const auto target = dir.path() / (std::string(300, 'a') + ".jpg");
    const auto failure = convert_to_300dpi(jpeg_72dpi(), target);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(conversion_failure_text(*failure), "Der Dateiname ist für dieses Dateisystem zu lang: Der Name ist zu lang.");
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// A target whose path is near the longest the system takes: the temporary beside it keeps
// less of the target's name, so the target is written; where the folder's path leaves no
// room even for that, the refusal says so.
fs::path folder_with_path_length(const fs::path& base, std::size_t length) {
    std::string path = base.string();
    while (path.size() < length) {
        std::size_t part = std::min<std::size_t>(200, length - path.size() - 1);
        if (length - path.size() - 1 - part == 1) --part;  // never leave room for a bare "/"
        path += '/' + std::string(part, 'o');
    }
    fs::create_directories(path);
    return path;
}

TEST(OddTargets, ATargetNearTheLongestPathIsWrittenOrRefusedWithTheReason) {
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        TempDir dir;
        const std::string name(36, 'b');  // with ".jpg", 40 characters
        const auto folder = folder_with_path_length(dir.path(), PATH_MAX - 1 - 1 - 40);
        const auto target = folder / (name + ".jpg");
        ASSERT_EQ(target.native().size(), std::size_t{PATH_MAX - 1});
        std::optional<ConversionFailure> failure;
        {
            const SystemCallFaults faults({}, unnamed);
            failure = convert_to_300dpi(jpeg_72dpi(), target, {});
        }
        ASSERT_EQ(failure, std::nullopt) << conversion_failure_text(*failure);
        EXPECT_EQ(names_in(folder), std::set<std::string>{name + ".jpg"});

        const auto tight = folder_with_path_length(dir.path() / "eng", PATH_MAX - 1 - 1 - 5);
        failure = convert_to_300dpi(jpeg_72dpi(), tight / "b.jpg", {});
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->error, ConversionError::NameTooLong);
        EXPECT_EQ(conversion_failure_text(*failure),
                  "Der Dateiname ist für dieses Dateisystem zu lang: Der Pfad des Zielordners ist so lang, dass neben "
                  "dem Ziel kein Platz für den Namen der temporären Datei ist.");
        EXPECT_TRUE(names_in(tight).empty());
    }
}

// ---- What the target keeps --------------------------------------------------------------------

std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

TEST(KeptAttributes, TheTargetsAclAndExtendedAttributesSurvive) {
    TempDir dir;
    const auto target = dir.write("rechte.jpg", bytes_of("old"));
    std::string quoted = "'";  // built by appending: GCC 12 -O3 warns falsely on "'" + ...
    quoted += target.string();
    quoted += '\'';
    if (std::system(("setfacl -m u:nobody:r,g:nogroup:rw " + quoted + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "setfacl is missing or this file system has no ACLs";
    ASSERT_EQ(::setxattr(target.c_str(), "user.korvane.herkunft", "kamera", 6, 0), 0) << std::strerror(errno);
    const std::string acl = command_output("getfacl --omit-header " + quoted);
    ASSERT_NE(acl.find("user:nobody:r--"), std::string::npos) << acl;

    ASSERT_EQ(convert_to_300dpi(jpeg_72dpi(), target), std::nullopt);
    EXPECT_NE(read_file(target), bytes_of("old"));
    EXPECT_EQ(command_output("getfacl --omit-header " + quoted), acl);
    char value[16] = {};
    EXPECT_EQ(::getxattr(target.c_str(), "user.korvane.herkunft", value, sizeof value), 6);
    EXPECT_STREQ(value, "kamera");
}

TEST(KeptAttributes, AnAttributeThatCannotBeKeptStopsTheReplacement) {
    TempDir dir;
    const auto target = dir.write("attr.jpg", bytes_of("old"));
    if (::setxattr(target.c_str(), "user.korvane.herkunft", "kamera", 6, 0) != 0)
        GTEST_SKIP() << "this file system has no user attributes";
    std::optional<ConversionFailure> failure;
    {
        const SystemCallFaults faults({Call::Setxattr, ENOSPC, 0});
        failure = convert_to_300dpi(jpeg_72dpi(), target);
    }
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error, ConversionError::CannotKeepAttributes);
    EXPECT_EQ(read_file(target), bytes_of("old"));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"attr.jpg"});
}

// ---- The new file's mode from its first moment -------------------------------------------

// The mode the new file had right after it was made, before anything was written to it.
mode_t mode_at_creation = 0;
system_calls::Table::OpenCall* open_before = nullptr;

int open_recording_mode(const char* path, int flags, mode_t mode) {
    const int fd = open_before(path, flags, mode);
    bool creates = (flags & O_CREAT) != 0;
#ifdef O_TMPFILE
    creates = creates || (flags & O_TMPFILE) == O_TMPFILE;
#endif
    struct stat status {};
    if (fd >= 0 && creates && ::fstat(fd, &status) == 0) mode_at_creation = status.st_mode & 07777;
    return fd;
}

struct ModeRow {
    const char* name;
    std::optional<mode_t> target;  // the existing target's mode; empty: a new file
    NewFileMode source;            // the source's permission bits
    mode_t umask;
    mode_t at_creation, at_the_end;
};

void PrintTo(const ModeRow& row, std::ostream* out) { *out << row.name; }

class TemporaryMode : public ::testing::TestWithParam<std::tuple<ModeRow, Making>> {};

TEST_P(TemporaryMode, IsNeverMoreThanItWillHaveAndANewFileGetsTheSourcesBits) {
    const auto& [row, making] = GetParam();
    TempDir dir;
    const auto target = dir.path() / "privat.jpg";
    if (row.target) {
        dir.write("privat.jpg", bytes_of("old"));
        ASSERT_EQ(::chmod(target.c_str(), *row.target), 0);
    }
    const mode_t saved_umask = ::umask(row.umask);
    mode_at_creation = 0;
    std::optional<WriteFailure> failure;
    {
        const SystemCallFaults faults({}, making == Making::Unnamed);
        open_before = system_calls::table().open;
        system_calls::table().open = open_recording_mode;
        failure = replace_file_atomically(target, bytes_of("new"), accept_all, {}, row.source);
    }
    ::umask(saved_umask);
    ASSERT_EQ(failure, std::nullopt);
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(mode_at_creation, row.at_creation) << std::oct << mode_at_creation;
    EXPECT_EQ(status.st_mode & 07777, row.at_the_end) << std::oct << (status.st_mode & 07777);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TemporaryMode,
    ::testing::Combine(
        ::testing::Values(ModeRow{"PrivateTarget", 0600, 0644, 022, 0600, 0600},
                          // The umask narrows the new file while it is written; the target's
                          // own mode is given back before the rename.
                          ModeRow{"GroupWritableTargetUnderAStrictUmask", 0664, std::nullopt, 077, 0600, 0664},
                          ModeRow{"NewFileFromAPrivateSource", std::nullopt, 0600, 022, 0600, 0600},
                          ModeRow{"NewFileFromAnExecutableSource", std::nullopt, 0775, 022, 0755, 0755},
                          ModeRow{"NewFileWithoutASource", std::nullopt, std::nullopt, 022, 0644, 0644}),
        ::testing::Values(Making::Unnamed, Making::Named)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Making::Unnamed ? "_Unnamed" : "_Named");
    });

// ---- A file size limit --------------------------------------------------------------------

TEST(FileSizeLimit, IsAWriteErrorNotTheEndOfTheProcess) {
    TempDir dir;
    const auto target = dir.write("gross.jpg", bytes_of("old"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGXFSZ left as the system sets it: the writer itself must ignore it.
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto failure = replace_file_atomically(target, Bytes(256 * 1024, 0x5A), accept_all);
        ::_exit(failure && failure->error == WriteError::CannotWrite && system_reason(failure->os_reason) == "Die Datei ist zu groß" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "not CannotWrite with \"Die Datei ist zu groß\"";
    EXPECT_EQ(read_file(target), bytes_of("old"));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"gross.jpg"});
}

}  // namespace
}  // namespace korvane::test

#endif
