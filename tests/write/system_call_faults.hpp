#pragma once
// Replacing the engine's system calls in a test: one call made to fail (or to lie) at a
// chosen moment, and a record of the order in which the calls were made. POSIX only.
#ifndef _WIN32

#include <cerrno>
#include <string>
#include <vector>

#include "core/io/system_calls.hpp"

namespace korvane::test {

// The calls a fault can be put into; the folder's flush is told from the file's by what
// the descriptor is.
enum class Call {
    None,
    UnnamedOpen,     // open() with O_TMPFILE
    NamedOpen,       // open() of the hidden temporary name
    Write,           // writev()
    FileFsync,       // fsync() of the new file
    Close,           // close() of the new file
    Link,            // linkat(), naming the unnamed file
    Rename,          // rename() over the target
    FolderFsync,     // fsync() of the target's folder
    ReadBack,        // pread() of the new file, failing
    ReadBackAltered, // pread() of the new file, one byte changed
    ReadBackShort,   // pread() of the new file, which reads back one byte short
    ReadBackLong,    // pread() of the new file, which reads back one byte more
    ReadOpen,        // open() by the file reader
    Read,            // read() by the file reader, failing
    ReadTruncating,  // read() by the file reader, which cuts the file short meanwhile
    ReadRewriting,   // read() by the file reader, which rewrites the file in place meanwhile (same size)
    ReadRewritingKeepingTime, // the same, its modification time set back, as `touch -r` does
    Fstat,           // fstat() by the file reader
    Setxattr,        // fsetxattr()
    CopyRange,       // copy_file_range() of a source's span into the new file, failing (Write strikes it too)
    CopyRangeNotHere, // copy_file_range() that the system refuses for these files (EXDEV), from its `after`th call on
    CopyRangeCutShort, // copy_file_range() that finds the source ending early
};

struct Fault {
    Call call = Call::None;
    int error = EIO;     // errno of the failing call
    int after = 0;       // calls of this kind that succeed first
};

// Installs `fault` for the object's life and records the calls made meanwhile.
class SystemCallFaults {
public:
    // `unnamed_files` false: O_TMPFILE fails with EOPNOTSUPP, as on a file system without it.
    explicit SystemCallFaults(Fault fault, bool unnamed_files = true);
    ~SystemCallFaults();
    SystemCallFaults(const SystemCallFaults&) = delete;
    SystemCallFaults& operator=(const SystemCallFaults&) = delete;

    // Each call made, by its name in Call ("Write", "FileFsync", ...), in order.
    const std::vector<std::string>& calls() const;

private:
    system_calls::Table saved_;
};

}  // namespace korvane::test

#endif
