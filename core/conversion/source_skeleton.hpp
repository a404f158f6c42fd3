#pragma once
// What a lossless conversion holds of its source: the headers, with short stand-ins for
// the image data (a JPEG's entropy-coded data, a PNG's IDAT chunks and the large chunks
// no reader looks into), so that the retag and the check of the new file run on the
// megabytes around the pixels of a file of gigabytes, and the spans they keep unchanged
// are copied from the source, never held.

#include <cstdint>
#include <functional>
#include <span>
#include <variant>
#include <vector>

#include "core/io/atomic_write.hpp"
#include "core/io/byte_source.hpp"

namespace korvane {

class SourceSkeleton {
public:
    // A file of the source's format whose headers are the source's own bytes: what the
    // retag and the check of its output read.
    std::span<const std::uint8_t> bytes() const { return bytes_; }

    // The spans of the source that [from, from + size) of bytes() stand for, appended to
    // `out` (joined to a span of the source that ends where they start); false where the
    // stretch cuts a stand-in, which only stands for its source span taken whole.
    bool source_parts(std::uint64_t from, std::uint64_t size, std::vector<FilePart>& out) const;

    // Appends `held`, the source's bytes at `source_at`, as they are.
    void hold(std::span<const std::uint8_t> held, std::uint64_t source_at);
    // Appends `stand_in` for the `source_size` bytes of the source at `source_at`.
    void stand_in(std::span<const std::uint8_t> stand_in, std::uint64_t source_at, std::uint64_t source_size);
    // Room for `size` bytes in all, made at once.
    void reserve(std::uint64_t size) { bytes_.reserve(static_cast<std::size_t>(size)); }

private:
    // Where a stretch of bytes_ comes from: the same bytes of the source (as long), or a
    // stand-in for a longer span of it.
    struct Stretch {
        std::uint64_t at = 0, size = 0;
        std::uint64_t source_at = 0, source_size = 0;
        bool held = true;
    };

    std::vector<std::uint8_t> bytes_;
    std::vector<Stretch> stretches_;  // tiling bytes_, in order
};

// Why no skeleton could be made: the source could not be read (it keeps the reason), is
// held whole by its format's retag and larger than a file held whole may be, or the
// reader was asked to stop.
enum class SkeletonRefusal { Unreadable, TooLarge, Stopped };

using SkeletonResult = std::variant<SourceSkeleton, SkeletonRefusal>;

// What a skeleton is read for: the lossless retag, or the checks and the profile reading
// before a picture is decoded and encoded again, which read a PNG's ICC profile however
// large it is, and need an MPO's first picture no more than any other JPEG's scans.
enum class SkeletonUse { Retag, Decoding };

// Reads `source` for a lossless retag (or for `use`), through one buffer of a few MiB. JPEG: the bytes
// up to the first scan's header and EOI in place of the entropy-coded data, which are
// searched for their end as walk_jpeg() searches them. PNG: every chunk, the data of
// IDATs and of large ancillary chunks no reader looks into left out (a stand-in of the
// same type, its CRC good where the source's is), and large bytes after IEND. Any other
// format is held whole (TooLarge above max_file_bytes); a lossless TIFF or BMP needs no
// skeleton, its retag reading the file where its headers lie. The header reader and the
// retag find in the skeleton what they find in the source, faults included, and the
// retag keeps the stand-ins whole. `going_on` is asked between the pieces read, with the
// fraction read so far; false stops.
SkeletonResult source_skeleton(ByteSource& source, const std::function<bool(double fraction)>& going_on = {},
                               SkeletonUse use = SkeletonUse::Retag);

}  // namespace korvane
