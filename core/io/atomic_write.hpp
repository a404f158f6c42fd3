#pragma once
// Durable atomic replacement of a file: after a failure, a signal or a power cut the
// target holds either its old bytes or the new ones, never a mixture and never nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>
#include <span>
#include <string>
#include <system_error>

#include "core/io/byte_source.hpp"

namespace korvane {

enum class WriteError {
    TargetNotRegular,      // the target (links followed) is a device, a pipe or a socket
    TargetHardLinked,      // the target has further hard links, which a replacement would cut
    TargetLinkLoop,        // the target is a symbolic link whose links go round
    TargetLinkDangling,    // the target is a symbolic link into a folder that does not exist
    CannotCreate,          // no new file could be made in the target's folder
    NameTooLong,           // the target's name is too long for its file system
    CannotWrite,           // writing or flushing the new file failed (disk full, size limit, ...)
    CannotKeepAttributes,  // the target's ACL or extended attributes could not be given to it
    NotDeclared300,        // the check refused the bytes; nothing was written
    ReadBackIoError,       // reading the new file back failed
    ReadBackDiffers,       // the new file read back other bytes than were written
    CannotReplace,         // the new file could not be moved over the existing target
    FolderNotFlushed,      // the new file is in place, but its folder could not be flushed
    Abandoned,             // the producer of a streamed file gave up (its own reason is its own)
    SourceUnreadable,      // the source of a file's spans could not be read, or changed (it keeps why)
    Cancelled,             // the caller's progress report asked to stop
};

struct WriteFailure {
    WriteError error = WriteError::CannotWrite;
    // The operating system's code for why (an errno value or, on Windows, a Win32 code);
    // 0 where it gave none. The catalogue says it in words.
    std::error_code os_reason;
};

using ByteSpan = std::span<const std::uint8_t>;

// The permission bits (read, write and execute for owner, group and others) a target
// that does not exist yet is made with, less the umask: its source's, as `cp` gives them.
// Empty: 0666 less the umask, as for any new file. An existing target keeps its own
// whatever this says. POSIX only.
using NewFileMode = std::optional<std::uint32_t>;

// Judges the file's bytes, which the new file must read back as exactly; false abandons
// the write before anything is written.
using ReadBackCheck = std::function<bool(ByteSpan)>;
// The same for a file given as pieces, in order.
using PiecesCheck = std::function<bool(std::span<const ByteSpan>)>;

enum class WriteStep { Writing, Checking };

// Told, on the writing thread, which step the write is in and how far it has come in it
// (0 to 1). Returning false stops the write: the new file is removed, the target stays
// as it was, and the write fails with Cancelled.
using WriteProgress = std::function<bool(WriteStep step, double fraction)>;

// Asks `accept`, then writes `bytes` as a new file in `target`'s folder, flushes it to
// disk, reads it back (in pieces, compared byte for byte), gives it `target`'s name and
// flushes the folder.
//
// Linux: the new file is made with O_TMPFILE, so it has no name until it is complete and
// checked (it cannot be left behind, even by SIGKILL); it is linked under a hidden name
// and renamed over the target at once. Where the file system lacks O_TMPFILE the hidden
// name `.NAME.korvane-XXXXXXXXXXXX.tmp` is used from the start; SIGINT, SIGTERM and
// SIGHUP remove it before the process ends, and a later write to the same target
// removes such names that no live process holds. SIGXFSZ is ignored for the whole
// process, so a file size limit fails the write like a full disk.
//
// An existing target keeps its permissions, its owner (where allowed), its ACL and its
// extended attributes. A symbolic link stays a link and the file it points to is
// replaced; one that points to nothing yet gets the file it names, made in the folder
// it names (TargetLinkDangling where that folder does not exist), and links that go
// round are refused (TargetLinkLoop). A target that is not a regular file (a device, a pipe) is refused, and so is
// one with further hard links. A new file gets `new_file_mode` less the umask. The new
// file is made with no more permission than it will have (the target's, or the new
// file's, less the umask), so no other user can open it while it is written.
//
// Windows: a named temporary, ReplaceFileW (which keeps the target's security descriptor
// and attributes, retried briefly while another program holds the target) or
// MoveFileExW for a new file.
//
// On every failure but FolderNotFlushed no new file or name is left and the target is as
// it was. Since the caller holds the bytes, `target` may be the file they came from.
// `progress`, where given, is asked before anything is written, between the written
// pieces (of 8 MiB), between the pieces read back and right before the rename: until
// the rename, stopping leaves no trace.
std::optional<WriteFailure> replace_file_atomically(const std::filesystem::path& target, ByteSpan bytes,
                                                    const ReadBackCheck& accept, const WriteProgress& progress = {},
                                                    NewFileMode new_file_mode = {});

// The same for a file made of `pieces` written one after the other (on POSIX with
// writev, without joining them in memory), e.g. unchanged spans of a source between new
// segments. `accept` judges all of them.
std::optional<WriteFailure> replace_file_atomically(const std::filesystem::path& target,
                                                    std::span<const ByteSpan> pieces, const PiecesCheck& accept,
                                                    const WriteProgress& progress = {}, NewFileMode new_file_mode = {});

// One piece of a new file made from a source: bytes in memory (a retag's new headers),
// or `length` bytes of the source from `offset` on.
struct FilePart {
    ByteSpan made;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool from_source = false;

    static FilePart of_made(ByteSpan bytes) { return {bytes, 0, bytes.size(), false}; }
    static FilePart of_source(std::uint64_t offset, std::uint64_t length) { return {{}, offset, length, true}; }
    std::uint64_t size() const { return from_source ? length : made.size(); }
};

// As replace_file_atomically(), for a file made of `parts`: new bytes between spans of
// `source`, which go from the source into the new file without ever being held whole
// (from a file on Linux with copy_file_range, which lets the file system share the
// blocks, else through one buffer of 4 MiB). The new file is flushed and read back
// against the parts, the source's spans read from it again, and the source is asked
// whether it is unchanged right before the rename: a source that could not be read or
// that changed meanwhile fails the write with SourceUnreadable (the source keeps why),
// and the target is as it was. The caller has judged what the parts make. A source that
// holds its bytes in memory is written as replace_file_atomically() writes pieces.
std::optional<WriteFailure> replace_file_from_source(const std::filesystem::path& target, ByteSource& source,
                                                     std::span<const FilePart> parts,
                                                     const WriteProgress& progress = {},
                                                     NewFileMode new_file_mode = {});

// Takes the next bytes of a file being written; false when they could not be written.
using ByteWriter = std::function<bool(std::span<const std::uint8_t>)>;
// Writes a whole file's bytes, in order, through `write`; false gives the file up.
using ByteProducer = std::function<bool(const ByteWriter& write)>;

// As replace_file_atomically(), for a file made while it is written, so that it is never
// held whole: `produce` writes into the new file (through a buffer of 1 MiB); when it
// gives up (Abandoned) or a write fails (CannotWrite), the new file is removed. The file
// is then flushed and read back in pieces: its length and CRC-32 must be those of the
// bytes produced (else ReadBackDiffers), and `accept_head` judges its first 24 MiB (the
// whole file where it is shorter), which hold every header that comes before a JPEG's or
// PNG's image data (NotDeclared300 when it refuses). `progress`, where given, is asked
// between the pieces read back and right before the rename (the producer reports its
// own progress while it writes).
std::optional<WriteFailure> replace_file_streamed(const std::filesystem::path& target, const ByteProducer& produce,
                                                  const ReadBackCheck& accept_head,
                                                  const WriteProgress& progress = {}, NewFileMode new_file_mode = {});

// What a producer whose file starts with bytes it knows only at the end (a TIFF's
// directory, which lists where every piece of the picture ended up) is handed: the room
// for that head, reserved once and before anything else is written, and the writer of
// the bytes that follow it.
struct HeadLastWriter {
    std::function<bool(std::size_t head_size)> reserve_head;
    ByteWriter write;
};
// Writes the file through `out` and returns its head (exactly the size reserved), or
// nullopt to give the file up.
using HeadLastProducer = std::function<std::optional<std::vector<std::uint8_t>>(const HeadLastWriter& out)>;

// As replace_file_streamed(), for a file whose head `produce` gives last: it is written
// over the room reserved for it once the rest is written, before the file is flushed and
// read back (the head compared byte for byte, the rest by its length and CRC-32). A head
// of another size than reserved, or none reserved, gives the file up (Abandoned).
std::optional<WriteFailure> replace_file_streamed_head_last(const std::filesystem::path& target,
                                                            const HeadLastProducer& produce,
                                                            const ReadBackCheck& accept_head,
                                                            const WriteProgress& progress = {},
                                                            NewFileMode new_file_mode = {});

}  // namespace korvane
