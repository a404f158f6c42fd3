#pragma once
// Reading a chosen file into memory, once, so that everything after works on the bytes
// that were analysed even if the file changes on disk. The one way the window and
// korvane-check read a file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/io/byte_source.hpp"

namespace korvane {

enum class ReadError {
    NotFound,             // nothing by that name (or a link pointing nowhere)
    IsFolder,             // a folder
    NotRegular,           // a device, a pipe or a socket, refused before it is opened
    TooLarge,             // larger than max_file_bytes, refused before anything is allocated
    CannotOpen,           // the system refused to open it (os_reason says why)
    CannotRead,           // reading failed part-way (os_reason says why)
    ChangedWhileReading,  // it shrank, grew or was rewritten while it was read
    OutOfMemory,          // no memory for its bytes
    Stopped,              // the caller's progress asked to stop
};

struct ReadFailure {
    ReadError error = ReadError::CannotRead;
    std::string os_reason;  // the system's reason, UTF-8, German for the common ones; may be empty
};

// Files larger than this are refused.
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
// analysis reads a picture's headers and end, not its image data). The same refusals as
// read_whole_file() before anything is read, the same read() (no mapping), and a file
// that changes meanwhile is a clean ChangedWhileReading: a piece that finds it shorter,
// and finish() when its size, modification time or change time is no longer what it was
// at open().
class FileSource final : public ByteSource {
public:
    static std::variant<FileSource, ReadFailure> open(const std::filesystem::path& path);

    FileSource(FileSource&&) noexcept;
    FileSource& operator=(FileSource&&) noexcept;
    ~FileSource() override;

    std::uint64_t size() const override;
    // Fails, and every read after it, with the reason kept for finish(); OutOfMemory
    // when there is no room for the piece.
    std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::size_t length) override;

    // The first failure of a read, else ChangedWhileReading when the file has changed
    // since it was opened; nullopt when every piece read was of the file as it was.
    std::optional<ReadFailure> finish();

private:
    struct Opened;
    explicit FileSource(std::unique_ptr<Opened> file);

    std::unique_ptr<Opened> file_;
    std::optional<ReadFailure> failure_;
};

// The permission bits (read, write and execute for owner, group and others) of the file
// at `path`, links followed: what a new file made from it gets, as `cp` gives them.
// Empty on Windows, which has none, and where the file cannot be looked at.
std::optional<std::uint32_t> permission_bits(const std::filesystem::path& path);

// The German sentence for `failure`, ending in a full stop, with the system's reason
// where it gave one: "Die Datei konnte nicht geöffnet werden: Zugriff verweigert."
std::string read_failure_text(const ReadFailure& failure);

}  // namespace korvane
