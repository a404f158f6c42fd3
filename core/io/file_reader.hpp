#pragma once
// Reading a chosen file into memory, once, so that everything after works on the bytes
// that were analysed even if the file changes on disk. The one way the window and
// korvane-check read a file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "core/io/byte_source.hpp"

namespace korvane {

enum class ReadError {
    NotFound,             // nothing by that name (or a link pointing nowhere)
    IsFolder,             // a folder
    NotRegular,           // a device, a pipe or a socket, refused before it is opened
    TooLarge,             // read whole, larger than max_file_bytes, refused before anything is allocated
    CannotOpen,           // the system refused to open it (os_reason says why)
    CannotRead,           // reading failed part-way (os_reason says why)
    ChangedWhileReading,  // it shrank, grew or was rewritten while it was read
    OutOfMemory,          // no memory for its bytes
    Stopped,              // the caller's progress asked to stop
};

struct ReadFailure {
    ReadError error = ReadError::CannotRead;
    std::error_code os_reason;  // the system's code for why; 0 where it gave none
};

// What tells one file on disk from another, and from itself once changed: its size, its
// modification time (which a program may set back, as `touch -r` and sync clients do),
// its change time (which no program can; on Windows where the file system keeps one),
// and the volume and number it has there (the inode, or Windows' file id), which tell a
// file put in its place with the same size and times. Times are in the system's own
// units (nanoseconds since 1970 on POSIX, 100 ns since 1601 on Windows).
struct FileIdentity {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    std::uint64_t volume = 0;
    std::uint64_t file = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Files larger than this are refused by the readers that hold a file whole; FileSource,
// which reads it in pieces, takes any size.
inline constexpr std::uint64_t max_file_bytes = std::uint64_t{2} * 1024 * 1024 * 1024;

// Reads the regular file at `path` whole, with read() (not a mapping: a file cut short
// by another program meanwhile is a clean ChangedWhileReading, not a crash). Folders,
// devices and pipes are refused without being opened, since reading a pipe could block
// for ever; the size is checked before anything is allocated. A file whose size,
// modification time or change time (where the system keeps one) differs after the read
// from what it was at the open is ChangedWhileReading. `progress`, where given,
// hears how far the read has come (0 to 1) before each piece of 4 MiB; false stops it
// (Stopped).
std::variant<std::vector<std::uint8_t>, ReadFailure> read_whole_file(
    const std::filesystem::path& path, const std::function<bool(double fraction)>& progress = {});

// The same into `bytes`, using its memory again where it is large enough: a caller that
// reads one large file after another has its pages already given, without page faults.
// On failure `bytes` holds nothing of use.
std::optional<ReadFailure> read_whole_file_into(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                                                const std::function<bool(double fraction)>& progress = {});

// A regular file opened to be read in pieces, where they are needed (korvane-check's
// analysis reads a picture's headers and end, not its image data; a lossless conversion
// copies its spans straight into the new file). The same refusals as read_whole_file()
// before anything is read but for the size, the same read() (no mapping), and a file that changes
// meanwhile is a clean ChangedWhileReading: a piece that finds it shorter, and finish()
// when its identity is no longer what it was at open(). Offsets are 64-bit on every
// system.
class FileSource final : public ByteSource {
public:
    static std::variant<FileSource, ReadFailure> open(const std::filesystem::path& path);

    FileSource(FileSource&&) noexcept;
    FileSource& operator=(FileSource&&) noexcept;
    ~FileSource() override;

    std::uint64_t size() const override;
    // The file's identity as it was at open(), before the first read.
    const FileIdentity& identity() const;

    // Fails, and every read after it, with the reason kept for finish(); OutOfMemory
    // when there is no room for the piece, TooLarge for a piece over max_file_bytes.
    std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::size_t length) override;
    // The same into the caller's buffer, without allocating.
    bool read_into(std::uint64_t offset, std::span<std::uint8_t> into) override;

    // The first failure of a read, else ChangedWhileReading when the file has changed
    // since it was opened; nullopt when every piece read was of the file as it was.
    std::optional<ReadFailure> finish();
    // finish() found nothing.
    bool unchanged() override { return !finish(); }

    // The same file opened again by its path, so that it is read with a descriptor of its
    // own; nullptr where the path no longer opens the file with this one's identity.
    std::unique_ptr<ByteSource> another_reader() const override;

private:
    struct Opened;
    explicit FileSource(std::unique_ptr<Opened> file);

    std::unique_ptr<Opened> file_;
    std::optional<ReadFailure> failure_;

    friend struct SourceAccess;
};

// The permission bits (read, write and execute for owner, group and others) of the file
// at `path`, links followed: what a new file made from it gets, as `cp` gives them.
// Empty on Windows, which has none, and where the file cannot be looked at.
std::optional<std::uint32_t> permission_bits(const std::filesystem::path& path);

}  // namespace korvane
