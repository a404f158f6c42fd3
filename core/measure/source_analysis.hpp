#pragma once
// The analysis of a file read in pieces: the headers from its first bytes (a TIFF's
// where its directories lie), from its last ones what follows a PNG's image data and
// whether a JPEG's or PNG's data are whole, and all of it only where those do not settle
// the answer. So a 100-megapixel picture on disk is analysed in the time of a small one,
// with the answer of analyse_bytes() on all of it.

#include <cstddef>
#include <cstdint>
#include <variant>

#include "core/measure/analysis.hpp"
#include "core/io/byte_source.hpp"

namespace korvane {

// How much is read at a time (tests and the fuzz target make them small, so that every
// path is taken on small files). Pieces are at least 16 bytes.
struct PieceSizes {
    std::uint64_t whole_up_to = std::uint64_t{16} << 10;  // a file this small is read in one piece
    std::size_t head = std::size_t{4} << 10;  // the first bytes, four times as many while they do not suffice
    std::size_t tail = std::size_t{16} << 10;  // a PNG's last bytes, the same way
};

// What analyse_bytes() gives for all of `source`'s bytes, read in pieces as above; the
// whole file where the pieces do not settle it (a JPEG not ending in EOI, a PNG not ending
// in IEND, headers broken or longer than a quarter of the file; never a TIFF).
// Failure::Unreadable when a read fails (the source says why).
std::variant<Analysis, Failure> analyse_source(ByteSource& source, const PieceSizes& sizes = {});

}  // namespace korvane
