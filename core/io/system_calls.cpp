/*
 * Keeps the real POSIX calls in a constant table and hands out a changeable copy, so swapping
 * entries there never loses the originals.
 */
#include "core/io/system_calls.hpp"

#ifndef _WIN32

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace korvane::system_calls {
namespace {

// ::open is variadic, so the table's fixed-argument pointer needs this wrapper.
int open_file(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int rename_file(const char* from, const char* to) { return std::rename(from, to); }

ssize_t copy_range(int from, off_t* from_offset, int to, off_t* to_offset, size_t size, unsigned flags) {
#ifdef __linux__
    return ::copy_file_range(from, from_offset, to, to_offset, size, flags);
#else
    (void)from, (void)from_offset, (void)to, (void)to_offset, (void)size, (void)flags;
    errno = ENOSYS;
    return -1;
#endif
}

// Filled by position, so the order must match Table's fields; fsync and close share a type, and
// swapping them would still compile.
const Table real_calls{
    open_file, ::read, ::pread, ::writev, ::fsync, ::close, ::fstat, ::linkat, rename_file, ::fsetxattr, ::pwrite,
    copy_range,
};

Table current = real_calls;

}  // namespace

Table& table() { return current; }
const Table& real() { return real_calls; }

}  // namespace korvane::system_calls

#endif
