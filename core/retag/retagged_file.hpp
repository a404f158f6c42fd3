#pragma once
// A retagged file as the pieces it is written from: the bytes the retag made (changed
// headers, new chunks) between unchanged spans of the source, so that a file of any size
// is written without a second copy of it in memory.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/io/atomic_write.hpp"

namespace korvane {

class RetaggedFile {
public:
    // Pieces are spans of `source`, which must outlive this and stay unchanged.
    explicit RetaggedFile(std::span<const std::uint8_t> source) : source_(source) {}
    // A retag of a source that is not in memory (a file read where its headers lie): its
    // kept spans are known by their offsets alone, and only parts() gives the file.
    RetaggedFile() = default;

    // Where new bytes go, after what was made so far; indexes into it stay valid for
    // patching until the next keep().
    std::vector<std::uint8_t>& made() { return made_; }

    // Appends `part`, which lies in the source, unchanged; a part that follows the last
    // kept one in the source joins it.
    void keep(std::span<const std::uint8_t> part);
    // The same for the `size` bytes of the source at `offset`.
    void keep(std::uint64_t offset, std::uint64_t size);

    // The file's bytes in order: new bytes and spans of the source (which must be the one
    // in memory this was made with).
    std::vector<std::span<const std::uint8_t>> pieces() const;

    // The file's parts in order: the new bytes (spans of this, which must outlive them)
    // and the source's spans by their offsets, to be copied from the file.
    std::vector<FilePart> parts() const;

    // The whole file joined in one buffer.
    std::vector<std::uint8_t> joined() const;

private:
    struct Piece {
        bool from_source;
        std::uint64_t offset;  // in the source or in made_
        std::uint64_t size;
    };
    // Turns the bytes made since the last piece into one.
    void close_made();

    std::span<const std::uint8_t> source_;
    std::vector<std::uint8_t> made_;
    std::vector<Piece> pieces_;
    std::size_t made_closed_ = 0;  // made_ up to here is in pieces_
};

}  // namespace korvane
