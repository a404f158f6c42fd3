#pragma once
// Durable atomic replacement of a file: after a failure or a power cut the target holds
// either its old bytes or the new ones, never a mixture and never nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace korvane {

enum class WriteError {
    CannotCreate,    // no temporary file could be made in the target's folder
    CannotWrite,     // writing or flushing the temporary failed (disk full, size limit, ...)
    ReadBackFailed,  // the temporary, read back, was not what it should be
    CannotReplace,   // the temporary could not be moved over the target
    Abandoned,       // the producer of a streamed file gave up (its own reason is its own)
    Cancelled,       // the caller's progress report asked to stop
};

struct WriteFailure {
    WriteError error = WriteError::CannotWrite;
    std::string os_reason;  // the operating system's own words, UTF-8; empty where it gave none
};

// Judges the file's bytes, which the temporary file must read back as exactly; false
// abandons the write before anything is written.
using ReadBackCheck = std::function<bool(std::span<const std::uint8_t>)>;

enum class WriteStep { Writing, Checking };

// Told, on the writing thread, which step the write is in and how far it has come in it
// (0 to 1). Returning false stops the write: the temporary is removed, the target stays
// as it was, and the write fails with Cancelled.
using WriteProgress = std::function<bool(WriteStep step, double fraction)>;

// Asks `accept`, then writes `bytes` to a new temporary file in `target`'s folder,
// flushes it to disk, reads it back (in pieces, compared byte for byte with `bytes`),
// renames it over `target` and flushes the folder. An existing target's permissions (and, where allowed, owner) carry over;
// a new file gets the usual permissions for new files. On Windows the replacement is
// ReplaceFileW, retried briefly while another program holds the target, or MoveFileExW
// for a new file. On every failure the temporary is removed and the target is left as
// it was. Since the caller holds the bytes, `target` may be the file they came from.
// `progress`, where given, is asked before anything is written, between the written
// pieces, between the pieces read back and right before the rename: until the rename,
// stopping leaves no trace.
std::optional<WriteFailure> replace_file_atomically(const std::filesystem::path& target,
                                                    std::span<const std::uint8_t> bytes,
                                                    const ReadBackCheck& accept,
                                                    const WriteProgress& progress = {});

// Takes the next bytes of a file being written; false when they could not be written.
using ByteWriter = std::function<bool(std::span<const std::uint8_t>)>;
// Writes a whole file's bytes, in order, through `write`; false gives the file up.
using ByteProducer = std::function<bool(const ByteWriter& write)>;

// As replace_file_atomically(), for a file made while it is written, so that it is never
// held whole: `produce` writes into the temporary (through a buffer of 1 MiB); when it
// gives up (Abandoned) or a write fails (CannotWrite), the temporary is removed. The
// temporary is then flushed and read back in pieces: its length and CRC-32 must be those
// of the bytes produced, and `accept_head` judges its first 24 MiB (the whole file where
// it is shorter), which hold every header that comes before a JPEG's or PNG's image data.
// `progress`, where given, is asked between the pieces read back and right before the
// rename (the producer reports its own progress while it writes).
std::optional<WriteFailure> replace_file_streamed(const std::filesystem::path& target, const ByteProducer& produce,
                                                  const ReadBackCheck& accept_head,
                                                  const WriteProgress& progress = {});

}  // namespace korvane
