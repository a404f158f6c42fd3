#include "tests/write/system_call_faults.hpp"

#ifndef _WIN32

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace korvane::test {
namespace {

Fault active;
bool unnamed_allowed = true;
int seen = 0;  // calls of the fault's kind so far
bool rewritten = false;  // the file reader's file has been rewritten once
std::vector<std::string> record;

const system_calls::Table& real() { return system_calls::real(); }

const char* name_of(Call call) {
    switch (call) {
        case Call::None: return "None";
        case Call::UnnamedOpen: return "UnnamedOpen";
        case Call::NamedOpen: return "NamedOpen";
        case Call::Write: return "Write";
        case Call::FileFsync: return "FileFsync";
        case Call::Close: return "Close";
        case Call::Link: return "Link";
        case Call::Rename: return "Rename";
        case Call::FolderFsync: return "FolderFsync";
        case Call::ReadBack: return "ReadBack";
        case Call::ReadBackAltered: return "ReadBackAltered";
        case Call::ReadBackShort: return "ReadBackShort";
        case Call::ReadBackLong: return "ReadBackLong";
        case Call::ReadOpen: return "ReadOpen";
        case Call::Read: return "Read";
        case Call::ReadTruncating: return "ReadTruncating";
        case Call::ReadRewriting: return "ReadRewriting";
        case Call::ReadRewritingKeepingTime: return "ReadRewritingKeepingTime";
        case Call::Fstat: return "Fstat";
        case Call::Setxattr: return "Setxattr";
        case Call::CopyRange: return "CopyRange";
        case Call::CopyRangeNotHere: return "CopyRangeNotHere";
        case Call::CopyRangeCutShort: return "CopyRangeCutShort";
    }
    return "?";
}

// Records `call` and says whether it is the one to fail now; `also` are other faults the
// same call can be given.
// The conversion checks a source's image data on a thread of its own, which reads the
// file too.
bool strikes(Call call, std::initializer_list<Call> also = {}) {
    static std::mutex one_at_a_time;
    const std::lock_guard lock(one_at_a_time);
    record.emplace_back(name_of(call));
    if (active.call != call && std::find(also.begin(), also.end(), active.call) == also.end()) return false;
    return seen++ >= active.after;
}

bool is_folder(int fd) {
    struct stat status {};
    // Asks the system directly, not through the table, so this probe is neither recorded nor made
    // to fail.
    return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_file(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

int fake_open(const char* path, int flags, mode_t mode) {
#ifdef O_TMPFILE
    // On Linux O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared; testing for
    // any common bit would also catch the opening of a folder.
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        if (strikes(Call::UnnamedOpen)) return errno = active.error, -1;
        if (!unnamed_allowed) return errno = EOPNOTSUPP, -1;
        return real().open(path, flags, mode);
    }
#endif
    if (flags & O_CREAT) {
        if (strikes(Call::NamedOpen)) return errno = active.error, -1;
    } else if (!(flags & O_DIRECTORY)) {
        // Opening a folder skips this and stays out of the record.
        if (strikes(Call::ReadOpen)) return errno = active.error, -1;
    }
    return real().open(path, flags, mode);
}

ssize_t fake_writev(int fd, const iovec* pieces, int count) {
    if (strikes(Call::Write)) return errno = active.error, -1;
    // A short write first, so the writer must carry on where the system stopped: 3 bytes,
    // taken across pieces where the first is shorter (a JPEG's SOI is a piece of 2).
    iovec first[3];
    int taken = 0;
    std::size_t room = 3;
    for (int i = 0; i < count && room > 0; ++i) {
        const std::size_t n = std::min(room, pieces[i].iov_len);
        // Each entry taken holds at least one byte, so three slots suffice: pieces of 2 and 10
        // bytes give entries of 2 and 1.
        if (n > 0) first[taken++] = {pieces[i].iov_base, n};
        room -= n;
    }
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
    // Holds for each call, not just the first: 8 bytes arrive as 3, 3 and 2 if the caller carries
    // on.
    if (total > 3) return real().writev(fd, first, taken);
    return real().writev(fd, pieces, count);
}

int fake_fsync(int fd) {
    if (strikes(is_folder(fd) ? Call::FolderFsync : Call::FileFsync)) return errno = active.error, -1;
    return real().fsync(fd);
}

int fake_close(int fd) {
    // As NFS does: the descriptor is gone, and the error comes with it.
    const bool file = is_file(fd);
    // The kind of descriptor had to be asked before this, since fstat() fails on a closed one.
    const int closed = real().close(fd);
    // Testing `file` first keeps the closing of folders and pipes out of the record and the count.
    if (file && strikes(Call::Close)) return errno = active.error, -1;
    return closed;
}

int fake_linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
    if (strikes(Call::Link)) return errno = active.error, -1;
    return real().linkat(from_folder, from, to_folder, to, flags);
}

int fake_rename(const char* from, const char* to) {
    if (strikes(Call::Rename)) return errno = active.error, -1;
    return real().rename(from, to);
}

ssize_t fake_pread(int fd, void* buffer, size_t size, off_t offset) {
    // Whichever read-back fault is active, the record says "ReadBack", and all variants share one
    // count.
    if (!strikes(Call::ReadBack, {Call::ReadBackAltered, Call::ReadBackShort, Call::ReadBackLong})) {
        return real().pread(fd, buffer, size, offset);
    }
    struct stat status {};
    if (active.call == Call::ReadBack || real().fstat(fd, &status) != 0) return errno = active.error, -1;
    if (active.call == Call::ReadBackShort) {
        // The file's last byte is lost on the way back.
        const off_t end = status.st_size - 1;
        // For a file of 10 bytes `end` is 9: a read at offset 4 gets at most 5 bytes, and one at 9
        // is told the file has ended.
        if (offset >= end) return 0;
        return real().pread(fd, buffer, std::min<size_t>(size, static_cast<size_t>(end - offset)), offset);
    }
    const ssize_t got = real().pread(fd, buffer, size, offset);
    // Strikes only on a read that starts exactly at the end: at offset 10 of 10 bytes it returns
    // one byte, at 11 the usual 0.
    if (active.call == Call::ReadBackLong && got == 0 && size > 0 && offset == status.st_size) {
        static_cast<unsigned char*>(buffer)[0] = 0;  // a byte that was never written
        return 1;
    }
    // Flips the lowest bit of the middle byte, index 5 of 10; the length stays right, so only
    // comparing the contents shows it.
    if (active.call == Call::ReadBackAltered && got > 0) static_cast<unsigned char*>(buffer)[got / 2] ^= 0x01;
    return got;
}

// Another program writes the file again in place, every byte changed, at the same size;
// with `keeping_time` it then sets the modification time back to what it was.
void rewrite_in_place(int fd, bool keeping_time) {
    struct stat before {};
    if (real().fstat(fd, &before) != 0) return;
    // Past a tick of the clock the file system stamps with, so that the rewrite gets a time
    // of its own (a rewrite within one tick is the limit the README names).
    ::usleep(30'000);
    const int opened = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC);
    if (opened < 0) return;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(before.st_size));
    if (::pread(opened, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size())) {
        for (auto& b : bytes) b = static_cast<unsigned char>(~b);
        (void)!::pwrite(opened, bytes.data(), bytes.size(), 0);
    }
    if (keeping_time) {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ::futimens(opened, times);
    }
    ::close(opened);
}

ssize_t fake_read(int fd, void* buffer, size_t size) {
    if (strikes(Call::Read, {Call::ReadTruncating, Call::ReadRewriting, Call::ReadRewritingKeepingTime})) {
        if (active.call == Call::Read) return errno = active.error, -1;
        if (active.call != Call::ReadTruncating) {
            if (!rewritten) rewrite_in_place(fd, active.call == Call::ReadRewritingKeepingTime);
            rewritten = true;
            return real().read(fd, buffer, size > 7 ? 7 : size);
        }
        // Another program cuts the file short between two reads.
        if (::ftruncate(fd, 0) != 0) {
            const int opened = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_CLOEXEC);
            if (opened >= 0) {
                (void)::ftruncate(opened, 0);
                ::close(opened);
            }
        }
    }
    // Reads in small pieces, so that there is a "between two reads".
    return real().read(fd, buffer, size > 7 ? 7 : size);
}

int fake_fstat(int fd, struct stat* status) {
    if (strikes(Call::Fstat)) return errno = active.error, -1;
    return real().fstat(fd, status);
}

ssize_t fake_pwrite(int fd, const void* buffer, size_t size, off_t offset) {
    if (strikes(Call::Write)) return errno = active.error, -1;
    // A short write first, as for writev(), so the writer must carry on where it stopped.
    if (size > 3) return real().pwrite(fd, buffer, 3, offset);
    return real().pwrite(fd, buffer, size, offset);
}

int fake_fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    if (strikes(Call::Setxattr)) return errno = active.error, -1;
    return real().fsetxattr(fd, name, value, size, flags);
}

// A source's span copied by the system: the writer's other way of writing, so a failing
// write strikes it as it strikes writev().
ssize_t fake_copy_file_range(int from, off_t* from_offset, int to, off_t* to_offset, size_t size, unsigned flags) {
    if (strikes(Call::CopyRange, {Call::Write, Call::CopyRangeNotHere, Call::CopyRangeCutShort})) {
        if (active.call == Call::CopyRangeNotHere) return errno = EXDEV, -1;
        if (active.call == Call::CopyRangeCutShort) return 0;
        return errno = active.error, -1;
    }
    // In small pieces, so that the writer must carry on where the system stopped.
    return real().copy_file_range(from, from_offset, to, to_offset, size > 4096 ? 4096 : size, flags);
}

}  // namespace

SystemCallFaults::SystemCallFaults(Fault fault, bool unnamed_files) : saved_(system_calls::table()) {
    active = fault;
    unnamed_allowed = unnamed_files;
    seen = 0;
    rewritten = false;
    record.clear();
    system_calls::table() = {fake_open,  fake_read,  fake_pread,  fake_writev, fake_fsync,     fake_close,
                             fake_fstat, fake_linkat, fake_rename, fake_fsetxattr, fake_pwrite,
                             fake_copy_file_range};
}

SystemCallFaults::~SystemCallFaults() {
    system_calls::table() = saved_;
    // The record is not cleared here but by the next constructor.
    active = {};
    unnamed_allowed = true;
}

// Refers to the shared record itself, so copy it if it is needed after another object is made.
const std::vector<std::string>& SystemCallFaults::calls() const { return record; }

}  // namespace korvane::test

#endif
