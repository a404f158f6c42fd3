#pragma once
// A file in memory as pieces laid end to end (the retag's output: new headers between
// unchanged spans of the source), read at any offset without joining them. The format
// walkers step over it, so that a file in pieces is walked by the same code as one in
// one buffer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane {

class FilePieces {
public:
    // The file in one buffer.
    explicit FilePieces(std::span<const std::uint8_t> whole) : one_(whole), size_(whole.size()) {}
    // The file that `pieces` make one after the other; they must outlive this.
    explicit FilePieces(std::span<const std::span<const std::uint8_t>> pieces);

    std::uint64_t size() const { return size_; }

    // The byte at `offset`, which the caller keeps below size().
    std::uint8_t at(std::uint64_t offset) const;

    // Copies the out.size() bytes at `offset` into `out`; false, copying nothing, when
    // they do not all lie within the file.
    bool read(std::uint64_t offset, std::span<std::uint8_t> out) const;

    // Calls `take` with the bytes of [from, to) (kept within size() by the caller), one
    // span a piece they touch.
    template <class Take>
    void each(std::uint64_t from, std::uint64_t to, Take&& take) const {
        if (pieces_.empty()) {
            if (from < to) take(one_.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
            return;
        }
        for (std::size_t i = piece_holding(from); from < to && i < pieces_.size(); ++i) {
            const std::uint64_t start = starts_[i], end = start + pieces_[i].size();
            if (end <= from) continue;  // an empty piece
            const std::uint64_t until = end < to ? end : to;
            take(pieces_[i].subspan(static_cast<std::size_t>(from - start), static_cast<std::size_t>(until - from)));
            from = until;
        }
    }

private:
    // The last piece that starts at or before `offset`.
    std::size_t piece_holding(std::uint64_t offset) const;

    std::span<const std::uint8_t> one_;                      // the file in one piece
    std::span<const std::span<const std::uint8_t>> pieces_;  // or in these
    std::vector<std::uint64_t> starts_;                      // of each of pieces_ in the file
    std::uint64_t size_ = 0;
};

}  // namespace korvane
