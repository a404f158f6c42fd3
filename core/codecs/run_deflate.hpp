#pragma once
// Deflate with literals and runs alone: each byte is a literal, or a run of the byte
// before repeated (a match at distance 1), in blocks of Huffman codes made for each
// block. This is what zlib's run-length strategy writes, for a photo's filtered rows
// about as small as its level 3, made without zlib's machinery several times as fast.

#include <cstdint>
#include <span>
#include <vector>

namespace korvane {

// Appends to `out` deflate blocks that inflate to `in`, whose first byte refers to
// nothing before it. Ended, where `last`, with the final block, padded to a byte; else
// with an empty stored block, as zlib's full flush ends: byte-aligned, so that what
// follows may be joined on.
void run_deflate(std::span<const std::uint8_t> in, bool last, std::vector<std::uint8_t>& out);

}  // namespace korvane
