#pragma once
// The POSIX calls through which the file reader and the atomic writer reach the disk,
// gathered in one table so that a test can make any of them fail at a chosen moment
// (a full disk on the third write, an I/O error on the folder's flush) and see what the
// callers make of it. Production code never changes the table.
#ifndef _WIN32

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

namespace korvane::system_calls {

struct Table {
    using OpenCall = int(const char* path, int flags, mode_t mode);
    OpenCall* open;
    ssize_t (*read)(int fd, void* buffer, size_t size);
    ssize_t (*pread)(int fd, void* buffer, size_t size, off_t offset);
    ssize_t (*writev)(int fd, const iovec* pieces, int count);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat* status);
    int (*linkat)(int from_folder, const char* from, int to_folder, const char* to, int flags);
    int (*rename)(const char* from, const char* to);
    int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags);
    ssize_t (*pwrite)(int fd, const void* buffer, size_t size, off_t offset);
    // Linux's copy_file_range(); where the system has none, a call that fails with ENOSYS.
    ssize_t (*copy_file_range)(int from, off_t* from_offset, int to, off_t* to_offset, size_t size, unsigned flags);
};

// The calls in use; the real ones unless a test has swapped some.
Table& table();

// The real calls, for a test's replacement to hand on to.
const Table& real();

}  // namespace korvane::system_calls

#endif
