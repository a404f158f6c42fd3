#include "core/io/crc32.hpp"

#include <algorithm>
#include <future>
#include <vector>

#include <zlib.h>

#include "core/io/worker_threads.hpp"

namespace korvane {
namespace {

// Below this, one thread is quicker than starting others (zlib does about 1 GB/s a core).
constexpr std::size_t parallel_from = std::size_t{16} << 20;
// The least a thread is given.
constexpr std::size_t least_part = std::size_t{4} << 20;

std::uint32_t one_pass(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
    // zlib's CRC-32 is PNG's (PNG names zlib's as its reference); crc32_z takes a size_t
    // length, so a chunk of any size goes in one call.
    // zlib answers 0 for no buffer at all, which an empty span may hand it.
    if (bytes.empty()) return previous;
    return static_cast<std::uint32_t>(::crc32_z(previous, bytes.data(), bytes.size()));
}

// `crc` continued over a part of `length` bytes whose own CRC (from 0) is `part_crc`.
// Parts stay far below 2 GiB, so zlib's offset type (32 bits on Windows) holds them.
std::uint32_t joined(std::uint32_t crc, std::uint32_t part_crc, std::size_t length) {
    return static_cast<std::uint32_t>(::crc32_combine(crc, part_crc, static_cast<z_off_t>(length)));
}

}  // namespace

std::size_t crc_threads_for(std::uint64_t bytes) {
    if (bytes < parallel_from) return 1;
    return static_cast<std::size_t>(std::min<std::uint64_t>(usable_cores(), bytes / least_part));
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
    const std::size_t parts = crc_threads_for(bytes.size());
    if (parts <= 1) return one_pass(bytes, previous);
    const std::size_t part = (bytes.size() + parts - 1) / parts;
    // The first part is this thread's; the others run beside it.
    std::vector<std::future<std::uint32_t>> others;
    others.reserve(parts - 1);
    for (std::size_t at = part; at < bytes.size(); at += part) {
        const auto piece = bytes.subspan(at, std::min(part, bytes.size() - at));
        others.push_back(start_beside([piece] { return one_pass(piece, 0); }));
    }
    std::uint32_t crc = one_pass(bytes.first(part), previous);
    std::size_t at = part;
    for (auto& other : others) {
        const std::size_t length = std::min(part, bytes.size() - at);
        crc = joined(crc, other.get(), length);
        at += length;
    }
    return crc;
}

}  // namespace korvane
