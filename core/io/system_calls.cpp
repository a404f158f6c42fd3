#include "core/io/system_calls.hpp"

#ifndef _WIN32

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>

namespace korvane::system_calls {
namespace {

int open_file(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int rename_file(const char* from, const char* to) { return std::rename(from, to); }

const Table real_calls{
    open_file, ::read, ::pread, ::writev, ::fsync, ::close, ::fstat, ::linkat, rename_file, ::fsetxattr, ::pwrite,
};

Table current = real_calls;

}  // namespace

Table& table() { return current; }
const Table& real() { return real_calls; }

}  // namespace korvane::system_calls

#endif
