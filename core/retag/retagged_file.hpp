#pragma once
// A retagged file as the pieces it is written from: the bytes the retag made (changed
// headers, new chunks) between unchanged spans of the source, so that a file of any size
// is written without a second copy of it in memory.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane {

class RetaggedFile {
public:
    // Pieces are spans of `source`, which must outlive this and stay unchanged.
    explicit RetaggedFile(std::span<const std::uint8_t> source) : source_(source) {}

    // Where new bytes go, after what was made so far; indexes into it stay valid for
    // patching until the next keep().
    std::vector<std::uint8_t>& made() { return made_; }

    // Appends `part`, which lies in the source, unchanged; a part that follows the last
    // kept one in the source joins it.
    void keep(std::span<const std::uint8_t> part);

    // The file's bytes in order: new bytes and spans of the source.
    std::vector<std::span<const std::uint8_t>> pieces() const;

    // The whole file joined in one buffer.
    std::vector<std::uint8_t> joined() const;

private:
    struct Piece {
        bool from_source;
        std::size_t offset;  // in the source or in made_
        std::size_t size;
    };
    // Turns the bytes made since the last piece into one.
    void close_made();

    std::span<const std::uint8_t> source_;
    std::vector<std::uint8_t> made_;
    std::vector<Piece> pieces_;
    std::size_t made_closed_ = 0;  // made_ up to here is in pieces_
};

}  // namespace korvane
