#pragma once
// zlib streams (RFC 1950) as PNG stores them in iCCP, zTXt and compressed iTXt chunks:
// inflated with a bound on what comes out, so a few bytes claiming gigabytes cannot
// exhaust the memory, and deflated for the chunks the engine writes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace korvane {

enum class InflateError {
    Damaged,   // not a zlib stream, a wrong check sum, or the data end before the stream does
    TooLarge,  // the stream would inflate to more than the bound
};

// The bytes `compressed` inflates to, at most `max_bytes` of them. Bytes after the end
// of the stream are ignored, as PNG decoders do.
std::variant<std::vector<std::uint8_t>, InflateError> inflate_bounded(std::span<const std::uint8_t> compressed,
                                                                      std::size_t max_bytes);

// `data` as one zlib stream, compressed at zlib's best level (metadata is small, and
// read far more often than written).
std::vector<std::uint8_t> deflate_bytes(std::span<const std::uint8_t> data);

}  // namespace korvane
