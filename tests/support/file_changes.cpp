/*
 * Alters a file on disk in one of four ways so that tests can check whether the change is noticed.
 * The old modification time is read before anything is written and put back afterwards where the
 * change is meant to hide. I/O failures surface as exceptions.
 */
#include "tests/support/file_changes.hpp"

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

std::vector<char> contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed by hand because the stream's destructor would swallow a write error.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// One byte other, in the middle, where a picture's data are.
std::vector<char> one_byte_other(const fs::path& path) {
    auto bytes = contents(path);
    if (bytes.empty()) throw std::runtime_error("empty " + path.string());
    // Flipping the lowest bit gives a different byte whatever it was, 0x40 becoming 0x41, and
    // leaves the size alone.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
    return bytes;
}

}  // namespace

void change_file(const fs::path& path, FileChange change) {
    // File times come from a clock that moves in ticks of up to 10 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto modified = fs::last_write_time(path);
    switch (change) {
        case FileChange::RewrittenAtAnotherSize: {
            auto bytes = contents(path);
            bytes.resize(bytes.size() / 2);
            put(path, bytes);
            return;
        }
        case FileChange::RewrittenKeepingSizeAndTime:
            // The new bytes are read in full before put() opens the file and truncates it.
            put(path, one_byte_other(path));
            fs::last_write_time(path, modified);
            return;
        case FileChange::ReplacedKeepingSizeAndTime: {
            fs::path other = path;
            // Beside the original, so the rename stays within one file system.
            other += ".other";
            put(other, one_byte_other(path));
            // Set before the rename, so the file never appears under `path` with a newer time.
            fs::last_write_time(other, modified);
            fs::rename(other, path);
            return;
        }
        case FileChange::Removed: fs::remove(path); return;
    }
}

const char* change_name(FileChange change) {
    switch (change) {
        case FileChange::RewrittenAtAnotherSize: return "RewrittenAtAnotherSize";
        case FileChange::RewrittenKeepingSizeAndTime: return "RewrittenKeepingSizeAndTime";
        case FileChange::ReplacedKeepingSizeAndTime: return "ReplacedKeepingSizeAndTime";
        case FileChange::Removed: return "Removed";
    }
    return "?";
}

}  // namespace korvane::test
