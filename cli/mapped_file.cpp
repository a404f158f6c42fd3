/*
 * Gives access to a regular file's bytes by mapping it into memory, or by reading it into a vector
 * where the mapping fails. open_and_map(), written once per system, opens the file, turns away
 * folders and special files, and reports the size and the view. MappedFile::open() makes of that
 * an object owning either the view or the copy. bytes_ points into whichever is in use, so moving
 * and releasing have to keep these members in step. An empty file has neither and still counts as
 * opened.
 */
#include "cli/mapped_file.hpp"

#include <cerrno>
#include <fstream>
#include <limits>
#include <system_error>
#include <utility>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvane {

namespace {

// The category decides how the number is read: GetLastError() codes go with system_category, errno
// values with generic_category.
OpenError system_error(int code, const std::error_category& category) {
    return {OpenError::Kind::System, std::error_code(code, category).message()};
}

// Opening a folder succeeds with the flags used here, so there is no system error to pass on and
// the message is made from the standard's own code.
OpenError directory_error() {
    return {OpenError::Kind::Directory, std::make_error_code(std::errc::is_a_directory).message()};
}

// A regular file opened and, where the system could, mapped (view nullptr: it could not).
struct Opened {
    std::uint64_t size = 0;
    void* view = nullptr;
};

#ifdef _WIN32

std::variant<Opened, OpenError> open_and_map(const std::filesystem::path& path) {
    // Backup semantics let a folder be opened, so it can be told from a refusal.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return system_error(static_cast<int>(GetLastError()), std::system_category());
    // Closes the handle on every return below; it is set up only after the handle is known to be
    // valid.
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{file};

    // Pipes and consoles end here. A folder counts as a disk file and is told apart by its
    // attribute below.
    if (GetFileType(file) != FILE_TYPE_DISK) return OpenError{OpenError::Kind::NotRegular, {}};
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info))
        return system_error(static_cast<int>(GetLastError()), std::system_category());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return directory_error();

    Opened opened;
    // The size comes in two 32-bit halves: high 1 and low 0 mean 4 GiB. The high half is widened
    // first, since shifting a 32-bit value by 32 is undefined.
    opened.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (opened.size == 0) return opened;  // an empty file cannot be mapped
    // A failed mapping is no error: the view stays null and MappedFile::open() reads the file
    // instead.
    if (HANDLE section = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr)) {
        opened.view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
        CloseHandle(section);  // the view keeps the section alive
    }
    return opened;
}

// Windows finds the view by its address alone, while munmap() needs the length as well.
void unmap(void* view, std::size_t) { UnmapViewOfFile(view); }

#else

std::variant<Opened, OpenError> open_and_map(const std::filesystem::path& path) {
    // Non-blocking, so that opening a pipe with no writer returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return system_error(errno, std::generic_category());
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat status {};
    if (fstat(fd, &status) != 0) return system_error(errno, std::generic_category());
    if (S_ISDIR(status.st_mode)) return directory_error();
    if (!S_ISREG(status.st_mode)) return OpenError{OpenError::Kind::NotRegular, {}};

    Opened opened;
    opened.size = static_cast<std::uint64_t>(status.st_size);
    if (opened.size == 0) return opened;  // an empty file cannot be mapped
    void* view = mmap(nullptr, static_cast<std::size_t>(opened.size), PROT_READ, MAP_PRIVATE, fd, 0);
    // mmap() reports failure as MAP_FAILED, which is not null, so it must not be stored as a view.
    if (view != MAP_FAILED) opened.view = view;
    return opened;  // the mapping outlives the descriptor
}

void unmap(void* view, std::size_t size) { munmap(view, size); }

#endif

}  // namespace

std::variant<MappedFile, OpenError> MappedFile::open(const std::filesystem::path& path) {
    auto opened = open_and_map(path);
    if (auto* error = std::get_if<OpenError>(&opened)) return *error;
    const auto [size, view] = std::get<Opened>(opened);
    // Keeps the size within size_t and within the signed range of the same width. Where size_t has
    // 32 bits, files of 2 GiB and more are refused.
    if (size > std::numeric_limits<std::size_t>::max() / 2)
        return system_error(static_cast<int>(std::errc::file_too_large), std::generic_category());

    MappedFile file;
    if (view) {
        file.mapping_ = view;
        file.bytes_ = {static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(size)};
    } else if (size > 0) {
        // Opened again by its path, because the first handle was closed when open_and_map()
        // returned.
        std::ifstream in(path, std::ios::binary);
        file.copy_.resize(static_cast<std::size_t>(size));
        // A file that has become shorter since its size was taken fails here, instead of leaving
        // zero bytes at the end of the copy.
        if (!in.read(reinterpret_cast<char*>(file.copy_.data()), static_cast<std::streamsize>(size)))
            return system_error(EIO, std::generic_category());
        // Set only after the resize, which allocates the buffer that bytes_ points into.
        file.bytes_ = file.copy_;
    }
    return file;
}

// The source is left with a null mapping, so its destructor does not unmap the view that now
// belongs to this object.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : bytes_(std::exchange(other.bytes_, {})),
      mapping_(std::exchange(other.mapping_, nullptr)),
      copy_(std::move(other.copy_)) {
    if (!mapping_) bytes_ = copy_;  // a moved vector keeps its buffer, but say so plainly
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    // Without this test, assigning an object to itself would unmap the view it is meant to keep.
    if (this != &other) {
        // Has to come first, while mapping_ and bytes_ still describe the old view; after the next
        // lines its address and length would be lost.
        release();
        bytes_ = std::exchange(other.bytes_, {});
        mapping_ = std::exchange(other.mapping_, nullptr);
        copy_ = std::move(other.copy_);
        if (!mapping_) bytes_ = copy_;
    }
    return *this;
}

MappedFile::~MappedFile() { release(); }

void MappedFile::release() noexcept {
    // The mapped length is kept nowhere else, so bytes_ must span the whole view for as long as
    // mapping_ is set.
    if (mapping_) unmap(mapping_, bytes_.size());
    // Makes a second call harmless. bytes_ still holds the old address, so a caller that goes on
    // using the object has to set it anew, as the move assignment does.
    mapping_ = nullptr;
}

}  // namespace korvane
