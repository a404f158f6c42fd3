#pragma once
// A file's bytes, mapped read-only so that reading its headers touches only the pages
// they lie in, however large the file. Where mapping fails, the file is read whole.
// The only file of korvane-check that knows the operating system's file interface.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace korvane {

struct OpenError {
    enum class Kind {
        System,      // the system refused: `reason` has its own words
        Directory,   // a folder: `reason` has the system's words for that
        NotRegular,  // a device, pipe or socket, refused before reading (a pipe could block)
    };
    Kind kind = Kind::System;
    std::string reason;  // UTF-8
};

class MappedFile {
public:
    // Opens and maps the regular file at `path` for reading.
    static std::variant<MappedFile, OpenError> open(const std::filesystem::path& path);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    MappedFile() = default;
    void release() noexcept;

    std::span<const std::uint8_t> bytes_;
    void* mapping_ = nullptr;         // the mapped view, if mapped
    std::vector<std::uint8_t> copy_;  // the bytes, if read instead
};

}  // namespace korvane
