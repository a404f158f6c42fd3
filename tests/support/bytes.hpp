#pragma once
// Byte buffers for test fixtures.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace korvane::test {

using Bytes = std::vector<std::uint8_t>;

// GCC 12 at -O3 (Release) sees the memmove that these two inline into their callers as
// reading or writing out of bounds: a known false positive of its -Warray-bounds and
// -Wstringop-overread on std::vector's range insert, silenced for these two alone.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif

// The characters of `text` as bytes ("JFIF\0" needs std::string_view{"JFIF\0", 5}).
inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Appends `more` to `out`.
inline void append(Bytes& out, std::span<const std::uint8_t> more) { out.insert(out.end(), more.begin(), more.end()); }

#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif
inline void append(Bytes& out, std::string_view text) {
    for (char c : text) out.push_back(static_cast<std::uint8_t>(c));  // (insert() trips a GCC 12 warning)
}

// `a` followed by `b`.
inline Bytes concat(Bytes a, std::span<const std::uint8_t> b) {
    append(a, b);
    return a;
}

// `bytes` cut into pieces of `step` bytes (the last one shorter), each followed by an
// empty one when `with_empty`: a file held in pieces as the retag writes one.
inline std::vector<std::span<const std::uint8_t>> pieces_of(std::span<const std::uint8_t> bytes, std::size_t step,
                                                            bool with_empty = false) {
    std::vector<std::span<const std::uint8_t>> pieces;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        pieces.push_back(bytes.subspan(at, std::min(step, bytes.size() - at)));
        if (with_empty) pieces.push_back(bytes.subspan(at, 0));
    }
    return pieces;
}

// The first `keep` bytes of `b` (a file cut short).
inline Bytes cut_to(Bytes b, std::size_t keep) {
    b.resize(keep);
    return b;
}

}  // namespace korvane::test
