// The atomic writer's steps on POSIX systems (Linux first: O_TMPFILE, linkat).
#ifndef _WIN32

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "core/io/file_reader.hpp"
#include "core/io/io_reason.hpp"
#include "core/io/source_access.hpp"
#include "core/io/system_calls.hpp"
#include "core/io/temporary_file.hpp"

namespace korvane::write_steps {
namespace {

system_calls::Table& calls() { return system_calls::table(); }

WriteFailure errno_failure(WriteError error, int number = errno) { return {error, {number, std::generic_category()}}; }

std::string folder_of(const fs::path& path) {
    const auto folder = path.parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// ---- Named temporaries that a fatal signal must not leave behind ----------------------

// A few slots, so that writes on several threads are each covered; a handler may only
// read plain memory, so each slot holds its path as a fixed array.
struct GuardSlot {
    std::atomic<bool> armed{false};
    char path[PATH_MAX] = {};
};
GuardSlot guard_slots[4];
constexpr int guarded_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous_actions[std::size(guarded_signals)];
bool handler_installed[std::size(guarded_signals)] = {};
int armed_count = 0;  // under guard_mutex
std::mutex guard_mutex;

extern "C" void remove_temporaries_and_end(int signal_number) {
    for (auto& slot : guard_slots) {
        if (slot.armed.load()) ::unlink(slot.path);
    }
    // Ends the process as the signal would have without us (or hands it to the handler
    // that was there before).
    for (std::size_t i = 0; i < std::size(guarded_signals); ++i) {
        if (guarded_signals[i] == signal_number) ::sigaction(signal_number, &previous_actions[i], nullptr);
    }
    ::raise(signal_number);
}

void install_handlers() {
    for (std::size_t i = 0; i < std::size(guarded_signals); ++i) {
        struct sigaction now {};
        ::sigaction(guarded_signals[i], nullptr, &now);
        // An ignored signal (nohup) ends nothing, so nothing is to be cleaned up.
        if (now.sa_handler == SIG_IGN) continue;
        struct sigaction ours {};
        ours.sa_handler = remove_temporaries_and_end;
        sigemptyset(&ours.sa_mask);
        for (int s : guarded_signals) sigaddset(&ours.sa_mask, s);
        ::sigaction(guarded_signals[i], &ours, &previous_actions[i]);
        handler_installed[i] = true;
    }
}

void restore_handlers() {
    for (std::size_t i = 0; i < std::size(guarded_signals); ++i) {
        if (handler_installed[i]) ::sigaction(guarded_signals[i], &previous_actions[i], nullptr);
        handler_installed[i] = false;
    }
}

// Holds the guarded signals back while a name is made and registered, so that no signal
// falls between the two.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : guarded_signals) sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

// Registers `file`'s name for removal on SIGINT, SIGTERM or SIGHUP.
void arm_guard(TemporaryFile& file) {
    const std::string& path = file.name.native();
    if (path.size() >= PATH_MAX) return;
    const std::lock_guard lock(guard_mutex);
    for (auto& slot : guard_slots) {
        if (slot.armed.load()) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.armed.store(true);
        if (armed_count++ == 0) install_handlers();
        file.signal_guarded = true;
        return;
    }
}

void disarm_guard(TemporaryFile& file) {
    if (!file.signal_guarded) return;
    const std::lock_guard lock(guard_mutex);
    for (auto& slot : guard_slots) {
        if (slot.armed.load() && file.name.native() == slot.path) {
            slot.armed.store(false);
            if (--armed_count == 0) restore_handlers();
            break;
        }
    }
    file.signal_guarded = false;
}

// A size limit (ulimit -f) would otherwise end the process mid-write with SIGXFSZ and
// leave a named temporary; ignored, the write fails with EFBIG like any other.
void ignore_file_size_signal() {
    struct sigaction now {};
    ::sigaction(SIGXFSZ, nullptr, &now);
    if (now.sa_handler == SIG_DFL) ::signal(SIGXFSZ, SIG_IGN);
}

// ---- Making the new file ------------------------------------------------------------

// `mode` is what the file will have; the umask takes its share, as for any new file.
int open_unnamed(const std::string& folder, mode_t mode) {
#ifdef O_TMPFILE
    return calls().open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
#else
    (void)folder, (void)mode;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// The file system or the kernel has no O_TMPFILE (older kernels say EISDIR, as the flag
// includes O_DIRECTORY).
bool lacks_unnamed_files(int number) { return number == EOPNOTSUPP || number == EISDIR || number == EINVAL; }

constexpr int name_attempts = 16;

// Gives `file` a fresh hidden name beside the target: `make(name)` makes the entry under
// that name and says whether it could (errno tells why not); a name already taken is
// drawn again.
template <class Make>
Result name_beside(const Target& target, TemporaryFile& file, Make&& make) {
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        const auto drawn = temporary_name(target.path);
        // A folder whose path is within a few characters of the limit leaves the temporary no room.
        if (!drawn) return WriteFailure{WriteError::NameTooLong, IoReason::NoRoomForTemporaryName};
        const fs::path& name = *drawn;
        const SignalsHeld held;
        if (make(name)) {
            file.name = name;
            file.named_by_us = true;
            arm_guard(file);
            return std::nullopt;
        }
        if (errno == EEXIST) continue;
        if (errno == ENAMETOOLONG) return errno_failure(WriteError::NameTooLong);
        return errno_failure(WriteError::CannotCreate);
    }
    return errno_failure(WriteError::CannotCreate, EEXIST);
}

Result create_named(const Target& target, TemporaryFile& file) {
    return name_beside(target, file, [&](const fs::path& name) {
        // Never more than the file will have: under its name another user could open it
        // from the first moment.
        const int fd = calls().open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                                    static_cast<mode_t>(target.creation_mode));
        if (fd < 0) return false;
        file.handle = fd;
        return true;
    });
}

// Links the unnamed file under a fresh hidden name beside the target.
Result link_unnamed(const Target& target, TemporaryFile& file) {
    const std::string by_descriptor = "/proc/self/fd/" + std::to_string(file.handle);
    return name_beside(target, file, [&](const fs::path& name) {
        // Through /proc any user may link the descriptor; AT_EMPTY_PATH needs a privilege.
        int linked = calls().linkat(AT_FDCWD, by_descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT) linked = calls().linkat(file.handle, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        return linked == 0;
    });
}

// Extended attributes a process may lack the right to set, which the system sets itself
// (SELinux labels) or which belong to root alone.
bool is_systems_own_attribute(std::string_view name) {
    return name.rfind("security.", 0) == 0 || name.rfind("trusted.", 0) == 0;
}

Result copy_attributes(const fs::path& from, int to) {
    ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size < 0) {
        return errno == ENOTSUP ? std::nullopt : Result(errno_failure(WriteError::CannotKeepAttributes));
    }
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::listxattr(from.c_str(), names.data(), names.size());
    if (size < 0) return errno_failure(WriteError::CannotKeepAttributes);
    names.resize(static_cast<std::size_t>(size));
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        std::vector<char> value(256);
        ssize_t got = ::getxattr(from.c_str(), name.c_str(), value.data(), value.size());
        if (got < 0 && errno == ERANGE) {
            const ssize_t needed = ::getxattr(from.c_str(), name.c_str(), nullptr, 0);
            if (needed >= 0) {
                value.resize(static_cast<std::size_t>(needed));
                got = ::getxattr(from.c_str(), name.c_str(), value.data(), value.size());
            }
        }
        if (got < 0) {
            if (errno == ENODATA || is_systems_own_attribute(name)) continue;  // gone meanwhile, or not ours
            return errno_failure(WriteError::CannotKeepAttributes);
        }
        if (calls().fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0 &&
            !is_systems_own_attribute(name)) {
            return errno_failure(WriteError::CannotKeepAttributes);
        }
    }
    return std::nullopt;
}

// Flushing a folder is refused by some file systems; that says nothing about the file.
bool folder_flush_unsupported(int number) { return number == EINVAL || number == ENOTSUP || number == EBADF; }

// As many links in a row as Linux follows before it says ELOOP.
constexpr int max_link_hops = 40;

// The name the new file is to have: `given`, or, where that is a symbolic link, the name
// it points to, through any further links (its folders' links are the system's to
// follow), whether or not a file stands there. ELOOP where the links go round.
std::variant<fs::path, int> follow_links(const fs::path& given) {
    fs::path path = given;
    for (int hop = 0; hop < max_link_hops; ++hop) {
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
        std::error_code error;
        const fs::path to = fs::read_symlink(path, error);
        if (error) return error.value();
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    return ELOOP;
}

}  // namespace

Result inspect(const fs::path& given, Target& target) {
    // A symbolic link stays a link: the file it points to is the one replaced, or, where
    // it points to nothing yet, the one made, in the folder the link names.
    auto followed = follow_links(given);
    if (const int* number = std::get_if<int>(&followed)) {
        if (*number == ELOOP) return WriteFailure{WriteError::TargetLinkLoop, {}};
        return errno_failure(WriteError::CannotCreate, *number);
    }
    target.path = std::get<fs::path>(std::move(followed));
    struct stat status {};
    if (::stat(target.path.c_str(), &status) != 0) {
        if (errno == ENAMETOOLONG) return errno_failure(WriteError::NameTooLong);
        if (errno == ELOOP) return WriteFailure{WriteError::TargetLinkLoop, {}};
        if (target.path != given && (errno == ENOENT || errno == ENOTDIR)) {
            struct stat folder {};
            if (::stat(folder_of(target.path).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
                return WriteFailure{WriteError::TargetLinkDangling, {}};
        }
        return std::nullopt;  // nothing there (or not visible): creating the file will tell
    }
    if (S_ISDIR(status.st_mode)) return errno_failure(WriteError::CannotReplace, EISDIR);
    if (!S_ISREG(status.st_mode)) return WriteFailure{WriteError::TargetNotRegular, {}};
    if (status.st_nlink > 1) return WriteFailure{WriteError::TargetHardLinked, {}};
    target.exists = true;
    // The special bits (set-user-ID and the like) only once the owner is the target's.
    target.creation_mode = status.st_mode & 0777;
    return std::nullopt;
}

void remove_stale(const Target& target) {
    const std::string folder = folder_of(target.path);
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        if (!is_temporary_name_of(entry->d_name, target.path)) continue;
        const fs::path path = fs::path(folder) / entry->d_name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {}, named {};
        // A live writer holds its temporary locked; one that died holds nothing.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
            ::unlink(path.c_str());
        }
        ::close(fd);
    }
    ::closedir(listing);
}

Result create(const Target& target, TemporaryFile& file) {
    ignore_file_size_signal();
    const std::string folder = folder_of(target.path);
    const int fd = open_unnamed(folder, static_cast<mode_t>(target.creation_mode));
    if (fd >= 0) {
        file.handle = fd;
    } else if (lacks_unnamed_files(errno)) {
        if (auto failure = create_named(target, file)) return failure;
    } else {
        return errno_failure(errno == ENAMETOOLONG ? WriteError::NameTooLong : WriteError::CannotCreate);
    }
    // Held until the file is in place or removed, so that no other run takes it for a
    // stale one.
    ::flock(file.handle, LOCK_EX);
    return std::nullopt;
}

Result carry_over(const Target& target, TemporaryFile& file) {
    if (!target.exists) return std::nullopt;
    struct stat old {};
    if (::stat(target.path.c_str(), &old) != 0) return std::nullopt;  // gone meanwhile: a new file
    if (::fchown(file.handle, old.st_uid, old.st_gid) != 0) {
        // Only root may hand a file to another owner; the mode still carries over.
    }
    if (::fchmod(file.handle, old.st_mode & 07777) != 0) return errno_failure(WriteError::CannotKeepAttributes);
    // After the mode: an ACL (system.posix_acl_access) sets the group bits itself.
    return copy_attributes(target.path, file.handle);
}

Result write_pieces(TemporaryFile& file, std::span<const ByteSpan> pieces) {
    std::vector<iovec> left;
    for (const auto& piece : pieces) {
        if (!piece.empty()) left.push_back({const_cast<std::uint8_t*>(piece.data()), piece.size()});
    }
    std::size_t first = 0;
    while (first < left.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(left.size() - first, IOV_MAX));
        const ssize_t n = calls().writev(file.handle, left.data() + first, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return errno_failure(WriteError::CannotWrite, n == 0 ? EIO : errno);
        auto done = static_cast<std::size_t>(n);
        while (first < left.size() && done >= left[first].iov_len) done -= left[first++].iov_len;
        if (done > 0) {
            left[first].iov_base = static_cast<std::uint8_t*>(left[first].iov_base) + done;
            left[first].iov_len -= done;
        }
    }
    return std::nullopt;
}

Result write_at(TemporaryFile& file, std::uint64_t offset, ByteSpan bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = calls().pwrite(file.handle, bytes.data() + done, bytes.size() - done,
                                         static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return errno_failure(WriteError::CannotWrite, n == 0 ? EIO : errno);
        done += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

namespace {

// A kernel or a pair of file systems that cannot copy between these two files, or a
// source that is no file the kernel copies from: nothing was copied, buffers will do.
bool cannot_copy_here(int number) {
    return number == ENOSYS || number == EXDEV || number == EOPNOTSUPP || number == ENOTSUP || number == EINVAL ||
           number == EBADF || number == ETXTBSY || number == EPERM;
}

// At most this much a call, so that a signal or a slow disk never holds one for long.
constexpr std::uint64_t copy_step = std::uint64_t{1} << 30;

}  // namespace

std::variant<std::uint64_t, WriteFailure> copy_from(TemporaryFile& file, ByteSource& source, std::uint64_t offset,
                                                    std::uint64_t size) {
    auto* from = dynamic_cast<FileSource*>(&source);
    if (from == nullptr) return std::uint64_t{0};
    const int fd = SourceAccess::descriptor(*from);
    off_t at = static_cast<off_t>(offset);
    std::uint64_t done = 0;
    while (done < size) {
        const auto step = static_cast<size_t>(std::min(size - done, copy_step));
        const ssize_t n = calls().copy_file_range(fd, &at, file.handle, nullptr, step, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (cannot_copy_here(errno)) return done;
            return errno_failure(WriteError::CannotWrite);
        }
        if (n == 0) {
            SourceAccess::cut_short(*from);  // the file ends before what it was opened as
            return WriteFailure{WriteError::SourceUnreadable, {}};
        }
        done += static_cast<std::uint64_t>(n);
    }
    return done;
}

Result flush(TemporaryFile& file) {
    if (calls().fsync(file.handle) != 0) return errno_failure(WriteError::CannotWrite);
    return std::nullopt;
}

std::variant<std::size_t, WriteFailure> read_at(TemporaryFile& file, std::uint64_t offset,
                                                std::span<std::uint8_t> into) {
    for (;;) {
        const ssize_t n = calls().pread(file.handle, into.data(), into.size(), static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return errno_failure(WriteError::ReadBackIoError);
    }
}

Result put_in_place(const Target& target, TemporaryFile& file) {
    if (file.name.empty()) {
        if (auto failure = link_unnamed(target, file)) return failure;
    }
    // The lock stays with a second descriptor of the same open file until the rename is
    // done (a lock goes only with the last descriptor), so that another run's clean-up
    // never takes the finished file for a stale one. The first is closed now all the same,
    // since a network file system tells of a failed write only at a close.
    const int keeper = ::fcntl(file.handle, F_DUPFD_CLOEXEC, 0);
    if (keeper < 0) return errno_failure(WriteError::CannotWrite);
    const int fd = std::exchange(file.handle, keeper);
    if (calls().close(fd) != 0) return errno_failure(WriteError::CannotWrite);
    if (calls().rename(file.name.c_str(), target.path.c_str()) != 0) {
        if (errno == ENAMETOOLONG) return errno_failure(WriteError::NameTooLong);
        return errno_failure(target.exists ? WriteError::CannotReplace : WriteError::CannotCreate);
    }
    disarm_guard(file);
    file.commit();
    ::close(std::exchange(file.handle, no_handle));
    // The rename is durable only once the folder is on disk.
    const std::string folder = folder_of(target.path);
    const int folder_fd = calls().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (folder_fd < 0) return std::nullopt;  // a folder one may write in but not read: nothing to flush with
    const int flushed = calls().fsync(folder_fd);
    const int number = errno;
    calls().close(folder_fd);
    if (flushed != 0 && !folder_flush_unsupported(number)) return errno_failure(WriteError::FolderNotFlushed, number);
    return std::nullopt;
}

void discard(TemporaryFile& file) noexcept {
    if (file.handle != no_handle) calls().close(std::exchange(file.handle, no_handle));
    if (file.named_by_us) ::unlink(file.name.c_str());
    disarm_guard(file);
    file.named_by_us = false;
}

}  // namespace korvane::write_steps

#endif
