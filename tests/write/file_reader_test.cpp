// The one way a file is read in: what it refuses, with which sentence, and a file that
// changes while it is read.

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <cstring>
#include <functional>

#include "core/io/file_reader.hpp"
#include "core/texts/system_reason.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/write/file_access.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "tests/write/system_call_faults.hpp"
#endif

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

template <typename Read>
std::string text_of(const std::variant<Read, ReadFailure>& read) {
    // Success becomes a fixed word in brackets, so one EXPECT_EQ on the text checks both that a
    // read was refused and why.
    const auto* failure = std::get_if<ReadFailure>(&read);
    return failure ? read_failure_text(*failure) : std::string("(read)");
}

std::string text_of(const std::optional<ReadFailure>& failure) {
    // For the result of finish(), where an empty optional means that nothing went wrong.
    return failure ? read_failure_text(*failure) : std::string("(unchanged)");
}

TEST(FileReader, ReadsARegularFileWholeAndAnEmptyOne) {
    TempDir dir;
    // The odd 5 bytes keep the size off any even block, so the last read has to deal with a
    // remainder.
    const Bytes bytes(3 * 1024 * 1024 + 5, 0x33);
    const auto read = read_whole_file(dir.write("bild.jpg", bytes));
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(read)) << text_of(read);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(read), bytes);
    const auto empty = read_whole_file(dir.write("leer.jpg", {}));
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(empty)) << text_of(empty);
    EXPECT_TRUE(std::get<std::vector<std::uint8_t>>(empty).empty());
}

// One buffer for one file after another, as korvane-check reads the written file into
// the source's memory: each read holds exactly its file, none of the one before.
TEST(FileReader, ReadsOneFileAfterAnotherIntoTheSameMemory) {
    TempDir dir;
    std::vector<std::uint8_t> buffer;
    // The sizes shrink, reach zero, grow again and repeat, so the buffer must be cut down as well
    // as enlarged. The last two are equal, which leaves only the contents to tell whether the
    // second was read.
    const std::size_t sizes[] = {5 * 1024 * 1024 + 3, 1000, 0, 7, 6 * 1024 * 1024, 6 * 1024 * 1024};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        Bytes bytes(sizes[i]);
        // Adding the file's number makes two files differ at each shared position: byte 5 is 35 in
        // file 0 and 36 in file 1. A byte left over from the previous file therefore shows.
        for (std::size_t j = 0; j < bytes.size(); ++j) bytes[j] = static_cast<std::uint8_t>(j * 7 + i);
        const auto failure = read_whole_file_into(dir.write("bild" + std::to_string(i) + ".png", bytes), buffer);
        ASSERT_EQ(failure, std::nullopt) << sizes[i];
        EXPECT_TRUE(buffer == bytes) << "file " << i << " of " << sizes[i] << " bytes";
    }
    EXPECT_EQ(read_whole_file_into(dir.path() / "fehlt.png", buffer)->error, ReadError::NotFound);
}

TEST(FileReader, RefusesWhatIsNoFileToReadEachWithItsSentence) {
    TempDir dir;
    // The two bytes written here are checked further down: the first byte of the enlarged file is
    // 0xFF, while its last lies in the part that resize_file fills with zeros.
    const auto big = dir.write("gross.jpg", bytes_of("\xFF\xD8"));
    fs::resize_file(big, max_file_bytes + 1);  // sparse: nothing written, nothing read
    struct Row {
        fs::path path;
        std::string text;
    };
    std::vector<Row> rows = {
        {dir.path() / "fehlt.jpg", "Die Datei wurde nicht gefunden."},
        {dir.path(), "Das ist ein Ordner, keine Datei."},
        {big, "Die Datei ist größer als 2 GiB; so große Dateien liest Korvane nicht."},
    };
#ifndef _WIN32
    // The link itself exists but its target does not, and the expected sentence is that of a
    // missing file.
    fs::create_symlink("nirgends.jpg", dir.path() / "ins-leere.jpg");
    rows.push_back({dir.path() / "ins-leere.jpg", "Die Datei wurde nicht gefunden."});
    const auto fifo = dir.path() / "pipe.jpg";
    // Opening a pipe for reading normally waits for a writer, and none comes here, so a reader
    // that simply opened it would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    rows.push_back({fifo, "Das ist keine gewöhnliche Datei, sondern ein Gerät oder eine Pipe."});
    const auto device = dir.path() / "geraet.jpg";
    // Making a device node usually takes privileges the test may not have; without them the row is
    // left out and the others still run.
    if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0)  // the zero device's numbers: endless
        rows.push_back({device, "Das ist keine gewöhnliche Datei, sondern ein Gerät oder eine Pipe."});
    const auto file = dir.write("datei", bytes_of("x"));
    // A regular file stands where a folder belongs in this path. ENOTDIR has no German wording, so
    // the sentence ends in the system's own text.
    rows.push_back({file / "bild.jpg",
                    "Die Datei konnte nicht geöffnet werden: " + std::string(std::strerror(ENOTDIR)) + "."});
#endif
    for (const auto& row : rows) {
        EXPECT_EQ(text_of(read_whole_file(row.path)), row.text) << row.path;
        // The size limit applies to holding a file whole. FileSource opens the large file, so its
        // row is checked with read_whole_file only.
        if (row.path != big) {
            EXPECT_EQ(text_of(FileSource::open(row.path)), row.text) << row.path;
        }
    }
    // Read in pieces, the large file costs what is read of it: its first and last bytes,
    // past 2 GiB.
    auto opened = FileSource::open(big);
    ASSERT_TRUE(std::holds_alternative<FileSource>(opened)) << text_of(opened);
    FileSource& source = std::get<FileSource>(opened);
    EXPECT_EQ(source.size(), max_file_bytes + 1);
    std::uint8_t ends[2] = {};
    ASSERT_TRUE(source.read_into(0, std::span(ends, 1)));
    // The file has max_file_bytes + 1 bytes, so this offset is that of its last byte.
    ASSERT_TRUE(source.read_into(max_file_bytes, std::span(ends + 1, 1)));
    EXPECT_EQ(ends[0], 0xFF);
    EXPECT_EQ(ends[1], 0);
    // Asking here does not close the source: the same object is used for another read below, and
    // its second finish() then reports that refusal.
    EXPECT_EQ(text_of(source.finish()), "(unchanged)");
    // Held whole, it is refused before anything is allocated, as read whole.
    EXPECT_FALSE(source.read(0, static_cast<std::size_t>(max_file_bytes + 1)).has_value());
    EXPECT_EQ(text_of(source.finish()), "Die Datei ist größer als 2 GiB; so große Dateien liest Korvane nicht.");
}

TEST(FileSource, ReadsThePiecesAskedForAndSaysTheFileIsUnchanged) {
    TempDir dir;
    Bytes bytes(5 * 1024 * 1024 + 3);
    // i * 7 alone repeats after 256 bytes, so a piece taken 256 bytes off would look right. The
    // added i / 251 breaks that: byte 0 is 0, byte 256 is 1.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    auto opened = FileSource::open(dir.write("bild.png", bytes));
    ASSERT_TRUE(std::holds_alternative<FileSource>(opened)) << text_of(opened);
    FileSource& source = std::get<FileSource>(opened);
    EXPECT_EQ(source.size(), bytes.size());
    struct Piece {
        std::size_t offset, length;
    };
    // The end first, a piece longer than one read() gives, the start, nothing.
    for (const Piece piece : {Piece{bytes.size() - 12, 12}, Piece{1000, bytes.size() - 2000}, Piece{0, 16},
                              Piece{bytes.size(), 0}}) {
        const auto read = source.read(piece.offset, piece.length);
        ASSERT_TRUE(read.has_value()) << piece.offset;
        EXPECT_TRUE(std::equal(read->begin(), read->end(), bytes.begin() + static_cast<std::ptrdiff_t>(piece.offset),
                               bytes.begin() + static_cast<std::ptrdiff_t>(piece.offset + piece.length)))
            << piece.offset;
        EXPECT_EQ(read->size(), piece.length);
        // Filled with a value beforehand, so that bytes read_into left untouched would stand out
        // against those from read().
        Bytes into(piece.length, 0xEE);
        ASSERT_TRUE(source.read_into(piece.offset, into)) << piece.offset;
        EXPECT_TRUE(std::equal(into.begin(), into.end(), read->begin())) << piece.offset;
    }
    // Twelve bytes remain from that offset, so 13 ask for one too many. No system call has failed,
    // and the sentence therefore ends without a system reason.
    Bytes past(13);
    EXPECT_FALSE(source.read_into(bytes.size() - 12, past));
    EXPECT_EQ(text_of(source.finish()), "Die Datei konnte nicht gelesen werden.");
}

// What the window keeps of an analysed file to know it again: equal for the same file
// opened twice, different for one put in its place with the same bytes and times (which
// only its number on the volume tells), for one rewritten at the same size, and for one
// grown.
TEST(FileSource, ItsIdentityTellsTheSameFileFromAnotherInItsPlace) {
    TempDir dir;
    const Bytes bytes(70000, 0x5A);
    const auto path = dir.write("bild.jpg", bytes);
    // The source lives only inside the call, so the file is no longer held open when the test
    // renames or rewrites it. The lambda returns a value, which rules out ASSERT_TRUE; a failed
    // open is recorded and yields an empty identity instead.
    const auto identity = [&](const fs::path& p) {
        auto opened = FileSource::open(p);
        EXPECT_TRUE(std::holds_alternative<FileSource>(opened)) << text_of(opened);
        return std::holds_alternative<FileSource>(opened) ? std::get<FileSource>(opened).identity() : FileIdentity{};
    };
    // A whole second, which every file system (and Wine) keeps as it is given.
    const fs::file_time_type when = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(path));
    // Setting the rounded time before the first identity is taken lets the twin receive exactly
    // the same stamp later.
    fs::last_write_time(path, when);
    const FileIdentity first = identity(path);
    EXPECT_EQ(first.size, bytes.size());
    EXPECT_EQ(identity(path), first);

    // The twin is written while the first file still exists, so the two cannot share a number on
    // the volume. Deleting the first and writing it anew could hand the old number out again.
    const auto twin = dir.write("zwilling.jpg", bytes);
    fs::last_write_time(twin, when);
    fs::rename(twin, path);
    const FileIdentity replaced = identity(path);
    EXPECT_EQ(replaced.size, first.size);
    EXPECT_EQ(replaced.modified, first.modified);
    EXPECT_NE(replaced, first) << "another file with the same size and times";

    dir.write("bild.jpg", Bytes(70000, 0x5B));
    // The size is still 70000, so the time has to make the difference. Moving it three seconds on
    // keeps the test independent of how fast it runs and how coarse the stamps are.
    fs::last_write_time(path, when + std::chrono::seconds(3));
    EXPECT_NE(identity(path), replaced) << "rewritten at the same size";
    dir.write("bild.jpg", Bytes(70001, 0x5B));
    EXPECT_NE(identity(path).size, replaced.size) << "grown";
}

TEST(FileReader, EachCodeHasItsOwnSentence) {
    std::set<std::string> seen;
    // This relies on OutOfMemory being the last code and on the values running from 0 without
    // gaps. A code added behind it would not be covered until the bound is moved.
    for (int e = 0; e <= static_cast<int>(ReadError::OutOfMemory); ++e) {
        // insert() reports false for a sentence already in the set, so two codes sharing one fail
        // here, with the number of the later one.
        EXPECT_TRUE(seen.insert(read_failure_text({static_cast<ReadError>(e), {}})).second) << e;
    }
}

#ifndef _WIN32

struct ReadFaultRow {
    const char* name;
    Fault fault;
    std::string text;
};

// GoogleTest finds this by its name and prints the row's name in place of the raw bytes of the
// struct.
void PrintTo(const ReadFaultRow& row, std::ostream* out) { *out << row.name; }

class ReadFault : public ::testing::TestWithParam<ReadFaultRow> {};

TEST_P(ReadFault, IsACleanRefusal) {
    const auto& row = GetParam();
    TempDir dir;
    const auto path = dir.write("bild.jpg", Bytes(1000, 0x44));
    // Declared outside the block so that the result outlives the faults; the text is built and the
    // folder removed after their scope has ended.
    std::variant<std::vector<std::uint8_t>, ReadFailure> read;
    {
        const SystemCallFaults faults(row.fault);
        read = read_whole_file(path);
    }
    EXPECT_EQ(text_of(read), row.text);
}

// The three ways of changing the file share one sentence, because the reader is to say that it
// changed and not how. The failing calls differ in their opening words, which name the step, and
// end in the German reason for EIO or EACCES.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadFault,
    ::testing::Values(
        ReadFaultRow{"CutShortMeanwhile", {Call::ReadTruncating, 0, 2},
                     "Die Datei wurde während des Lesens von einem anderen Programm verändert."},
        // Rewritten at the same size between two pieces: it reads to its end as if
        // unchanged, half old and half new; its times tell.
        ReadFaultRow{"RewrittenInPlaceMeanwhile", {Call::ReadRewriting, 0, 2},
                     "Die Datei wurde während des Lesens von einem anderen Programm verändert."},
        ReadFaultRow{"RewrittenWithItsTimeSetBack", {Call::ReadRewritingKeepingTime, 0, 2},
                     "Die Datei wurde während des Lesens von einem anderen Programm verändert."},
        ReadFaultRow{"ReadFails", {Call::Read, EIO, 1}, "Die Datei konnte nicht gelesen werden: Ein-/Ausgabefehler."},
        ReadFaultRow{"OpenRefused", {Call::ReadOpen, EACCES, 0},
                     "Die Datei konnte nicht geöffnet werden: Zugriff verweigert."},
        ReadFaultRow{"StatFails", {Call::Fstat, EIO, 0}, "Die Datei konnte nicht gelesen werden: Ein-/Ausgabefehler."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileReader, AFileThatGrowsWhileItIsReadIsRefused) {
    TempDir dir;
    const auto path = dir.write("waechst.jpg", Bytes(100, 0x44));
    // The reader stats the file, then reads it; a file appended to in between is longer
    // than its size said.
    struct Grow {
        // A static member rather than a capturing lambda, since it is assigned to the table as a
        // plain function.
        static int fstat(int fd, struct stat* status) {
            // The real call comes first, so the reader is told 100 bytes while the file already
            // has 104. Appending before it would report the new size and hide the growth.
            const int done = system_calls::real().fstat(fd, status);
            // Opening through /proc gives a separate descriptor with write access and its own
            // position, so the reader's place in the file does not move.
            const int opened = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (opened >= 0) {
                (void)!::write(opened, "mehr", 4);
                ::close(opened);
            }
            return done;
        }
    };
    std::variant<std::vector<std::uint8_t>, ReadFailure> read;
    {
        // No fault is asked for; the object provides the scope, and the one call to be altered is
        // put into the table by hand.
        const SystemCallFaults faults({});
        system_calls::table().fstat = Grow::fstat;
        read = read_whole_file(path);
    }
    EXPECT_EQ(text_of(read), "Die Datei wurde während des Lesens von einem anderen Programm verändert.");
}

// Another program changes the file while its pieces are read: cut short before the
// second piece, or appended to, or rewritten in place at the same size after the last.
struct Change {
    // The replacement for read() is a plain function without an object, so its state is static. It
    // outlasts a row and has to be set anew before each one.
    static inline bool done = false;
    static inline std::function<void(int fd)> make;

    // The second piece starts past the first byte: the change comes before it.
    static ssize_t read_changing_before_second(int fd, void* buffer, size_t size) {
        // Seeking by 0 from the current position only asks where the descriptor stands. At the
        // first piece that is 0 and nothing happens; the flag then keeps later reads from making
        // the change again.
        if (!done && ::lseek(fd, 0, SEEK_CUR) > 0) {
            done = true;
            make(fd);
        }
        return system_calls::real().read(fd, buffer, size);
    }
};

// The file behind `fd` opened again for writing.
int writable(int fd) { return ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_CLOEXEC); }

TEST(FileSource, AFileChangedBetweenOrAfterThePiecesIsRefused) {
    const std::string changed = "Die Datei wurde während des Lesens von einem anderen Programm verändert.";
    struct Row {
        const char* name;
        std::function<void(int fd)> change;
        // The change is made before the second piece in all three rows. Growing the file to 300004
        // bytes or rewriting bytes 10 to 12 leaves bytes 200000 to 299999 as they were, so that
        // piece still succeeds and only finish() can tell.
        bool second_piece_read;  // false: the second piece finds the file cut short
    };
    const Row rows[] = {
        {"CutShortBeforeTheSecondPiece",
         [](int fd) {
             const int w = writable(fd);
             // The second piece starts at 200000, far behind the new end at 100, so its read finds
             // nothing.
             ASSERT_EQ(::ftruncate(w, 100), 0);
             ::close(w);
         },
         false},
        {"GrownAfterThePieces",
         [](int fd) {
             const int w = writable(fd);
             // The descriptor is opened without O_APPEND and starts at 0; without this step the
             // four bytes would overwrite the beginning and the size would stay the same.
             ASSERT_EQ(::lseek(w, 0, SEEK_END) > 0, true);
             ASSERT_EQ(::write(w, "mehr", 4), 4);
             ::close(w);
         },
         true},
        {"RewrittenInPlaceAtTheSameSize",
         [](int fd) {
             const int w = writable(fd);
             // These bytes belong to the first piece, which has been read by now. The size does
             // not change, so the stamp is what gives the rewrite away.
             ASSERT_EQ(::pwrite(w, "neu", 3, 10), 3);
             // A moment the first stamp cannot share, whatever the clock's grain.
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             // UTIME_OMIT leaves the access time alone; the modification time is set to a fixed
             // moment long past, which a file just written does not carry.
             ASSERT_EQ(::futimens(w, times), 0);
             ::close(w);
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const auto path = dir.write("bild.png", Bytes(300000, 0x44));
        auto opened = FileSource::open(path);
        ASSERT_TRUE(std::holds_alternative<FileSource>(opened)) << text_of(opened);
        FileSource& source = std::get<FileSource>(opened);
        {
            const SystemCallFaults faults({});
            // Without this reset the flag from the previous row would suppress the change in this
            // one.
            Change::done = false;
            Change::make = row.change;
            system_calls::table().read = Change::read_changing_before_second;
            EXPECT_TRUE(source.read(0, 1000).has_value());
            EXPECT_EQ(source.read(200000, 100000).has_value(), row.second_piece_read);
        }
        // Shows that the replacement really ran, so the refusal below is put down to the change
        // made here.
        EXPECT_TRUE(Change::done);
        EXPECT_EQ(text_of(source.finish()), changed);
        if (!row.second_piece_read) {
            // Bytes 0 to 9 still exist in the file of 100 bytes, so this refusal comes from the
            // earlier failure, which the source keeps.
            EXPECT_FALSE(source.read(0, 10).has_value()) << "read on after a failure";
        }
    }
}

TEST(FileSource, AReadThatFailsIsItsReasonAfterwards) {
    TempDir dir;
    auto opened = FileSource::open(dir.write("bild.png", Bytes(1000, 0x44)));
    ASSERT_TRUE(std::holds_alternative<FileSource>(opened)) << text_of(opened);
    FileSource& source = std::get<FileSource>(opened);
    {
        const SystemCallFaults faults({Call::Read, EIO, 0});
        // Bytes 10 to 109 lie well inside the 1000 of the file, so only the injected EIO can make
        // this fail. The empty result carries no reason; the source holds it until finish() is
        // asked, here after the fault's scope has ended.
        EXPECT_FALSE(source.read(10, 100).has_value());
    }
    EXPECT_EQ(text_of(source.finish()), "Die Datei konnte nicht gelesen werden: Ein-/Ausgabefehler.");
}

#endif

// ---- The system's reasons in German ------------------------------------------------------------

TEST(SystemReasons, TheCommonOnesAreGermanOnEverySystem) {
    struct Row {
        // A 0 here marks a Windows code checked without an errno value beside it, as with 32 and
        // 33.
        int posix;
        unsigned long windows;  // 0: none on Windows
        const char* text;
    };
    // An errno value appears twice where two Windows codes share its sentence, as ENOENT does for
    // 2 and 3. Both codes are then checked, and the errno value merely runs twice.
    const Row rows[] = {
        {ENOENT, 2, "Datei oder Ordner nicht gefunden"},
        {ENOENT, 3, "Datei oder Ordner nicht gefunden"},
        {EACCES, 5, "Zugriff verweigert"},
        {EPERM, 0, "Zugriff verweigert"},
        {EROFS, 19, "Das Dateisystem ist schreibgeschützt"},
        {ENOSPC, 112, "Kein Platz mehr auf dem Datenträger"},
        {ENOSPC, 39, "Kein Platz mehr auf dem Datenträger"},
#ifdef EDQUOT
        {EDQUOT, 1295, "Das Speicherkontingent ist ausgeschöpft"},
#endif
        {EFBIG, 223, "Die Datei ist zu groß"},
        {EISDIR, 0, "Das ist ein Ordner"},
        {ENAMETOOLONG, 206, "Der Name ist zu lang"},
        {EIO, 1117, "Ein-/Ausgabefehler"},
        {EIO, 23, "Ein-/Ausgabefehler"},
        {0, 32, "Die Datei wird gerade von einem anderen Programm verwendet"},
        {0, 33, "Die Datei wird gerade von einem anderen Programm verwendet"},
    };
    for (const auto& row : rows) {
        if (row.posix != 0) {
            EXPECT_EQ(german_posix_reason(row.posix), row.text) << row.posix;
            // The first function knows only the translated reasons and may return nothing; this
            // one falls back on the system's words, so both must agree where a translation exists.
            EXPECT_EQ(errno_reason(row.posix), row.text) << row.posix;
        }
        if (row.windows != 0) {
            EXPECT_EQ(german_windows_reason(row.windows), row.text) << row.windows;
#ifdef _WIN32
            // On Windows, std::system_category() takes the native error codes, so the same number
            // can be passed on as an error_code.
            EXPECT_EQ(system_reason({static_cast<int>(row.windows), std::system_category()}), row.text);
#endif
        }
    }
}

TEST(SystemReasons, OthersKeepTheSystemsOwnWords) {
    EXPECT_EQ(german_posix_reason(ENOTDIR), std::nullopt);
    const std::string own = std::generic_category().message(ENOTDIR);
    // Only the first five characters are compared, which leaves room for a different ending. The
    // next check is needed because two empty texts would pass this one.
    EXPECT_EQ(errno_reason(ENOTDIR).substr(0, 5), own.substr(0, 5));
    EXPECT_FALSE(errno_reason(ENOTDIR).empty());
    EXPECT_EQ(german_windows_reason(1), std::nullopt);  // ERROR_INVALID_FUNCTION
}

}  // namespace
}  // namespace korvane::test
