#pragma once
// Inside the atomic writer: the steps each operating system does its own way, and the
// new file they work on. atomic_write.cpp runs the steps in order; atomic_write_posix.cpp
// and atomic_write_windows.cpp each define them for one system.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <variant>

#include "core/io/atomic_write.hpp"

namespace korvane::write_steps {

namespace fs = std::filesystem;

#ifdef _WIN32
using Handle = void*;  // HANDLE
inline const Handle no_handle = reinterpret_cast<Handle>(static_cast<std::intptr_t>(-1));
#else
using Handle = int;
inline constexpr Handle no_handle = -1;
#endif

// What the writer knows of its target before it writes.
struct Target {
    fs::path path;        // the file to replace: the name given, or what a link to it points to
    bool exists = false;  // a regular file stands there now
    // The permission bits the new file is made with (less the umask): the existing
    // target's, else those asked for a new one.
    std::uint32_t creation_mode = 0666;
};

using Result = std::optional<WriteFailure>;

// The new file while it is written: its handle and, once it has one, its name. Removed
// (handle closed, name unlinked) when destroyed before commit().
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    Handle handle = no_handle;
    fs::path name;               // empty while the file has no name (O_TMPFILE)
    bool named_by_us = false;    // `name` is ours to remove on failure
    bool signal_guarded = false; // `name` is registered for removal on a fatal signal
    bool delete_on_close = false; // Windows: the file goes when its handle closes

    // The file now lives under the target's name: nothing is to be removed.
    void commit() { name.clear(), named_by_us = false; }
};

// Resolves links, refuses what may not be replaced, fills `target` (its creation_mode
// holds the new file's mode asked for; an existing target's own replaces it).
Result inspect(const fs::path& given, Target& target);

// Removes Korvane's own temporaries of `target` that no live process holds.
void remove_stale(const Target& target);

// Makes the new, empty file in the target's folder.
Result create(const Target& target, TemporaryFile& file);

// Gives the new file the existing target's permissions, owner, ACL and attributes.
Result carry_over(const Target& target, TemporaryFile& file);

// Writes all pieces, in order, after what was written before.
Result write_pieces(TemporaryFile& file, std::span<const ByteSpan> pieces);

// Writes `bytes` over what was written at `offset` (bytes that lie within the file);
// what follows is written after the file's end as before, on every system.
Result write_at(TemporaryFile& file, std::uint64_t offset, ByteSpan bytes);

// Copies up to `size` bytes of `source` from `offset` on to the end of the new file with
// the system's own means (Linux's copy_file_range, which may share the blocks), and says
// how many it copied: fewer (none, on Windows) where the system has no such means for
// these two files, and the caller copies the rest through a buffer. A source that ends
// first fails with SourceUnreadable and says so itself.
std::variant<std::uint64_t, WriteFailure> copy_from(TemporaryFile& file, ByteSource& source, std::uint64_t offset,
                                                    std::uint64_t size);

// Flushes the file's bytes to disk.
Result flush(TemporaryFile& file);

// Reads up to `into.size()` bytes at `offset`; 0 at the end of the file.
std::variant<std::size_t, WriteFailure> read_at(TemporaryFile& file, std::uint64_t offset, std::span<std::uint8_t> into);

// Gives the complete, checked file the target's name, flushes the folder, and commits
// `file` once the target's name is its own.
Result put_in_place(const Target& target, TemporaryFile& file);

// Closes the handle and removes a name of ours; never fails.
void discard(TemporaryFile& file) noexcept;

// The hidden name beside `target` that temporaries get: `.NAME.korvane-XXXXXXXXXXXX.tmp`,
// X random hexadecimal digits, NAME the target's name cut to 64 characters, and shorter
// (down to nothing) where the whole path would be longer than the system takes; nullopt
// where even that is too long (the target's folder is within 26 characters of it).
std::optional<fs::path> temporary_name(const fs::path& target);

// True when `name` (a file name, no folder) is one temporary_name() makes for `target`.
bool is_temporary_name_of(const fs::path& name, const fs::path& target);

}  // namespace korvane::write_steps
