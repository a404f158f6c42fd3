#pragma once
// The image data of a PNG that is not interlaced, read from the file a piece at a time,
// inflated with zlib and unfiltered row by row. zlib is fed as libpng feeds it (pieces of
// at most 8 KiB of each IDAT chunk, one row's bytes asked for at a time, the end of the
// stream looked for after the last row), so it succeeds and fails where libpng's
// sequential reader does. A reader can be copied before any row: the copy goes on from
// there on its own, on any thread, so rows read once in order can be read again a strip
// at a time, all strips at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <zlib.h>

#include "core/codecs/source_reading.hpp"
#include "core/formats/png_chunks.hpp"

namespace korvane {

class PngRowInflater {
public:
    // A reader at the first row. `file`: the PNG, unchanged while any reader of it lives;
    // `first_idat`: the offset of the first IDAT chunk's length field; `row_bytes`: the
    // bytes of a row without its filter byte; `pixel_bytes`: how far back a filter looks
    // (the bytes of one pixel, at least 1); `height`: the rows. Null where `first_idat`
    // is no IDAT chunk or zlib could not start.
    static std::unique_ptr<PngRowInflater> start(std::shared_ptr<SharedSource> file, std::uint64_t first_idat,
                                                 std::size_t row_bytes, unsigned pixel_bytes, std::uint32_t height);
    ~PngRowInflater();
    PngRowInflater(const PngRowInflater&) = delete;
    PngRowInflater& operator=(const PngRowInflater&) = delete;

    // A reader standing where this one stands (zlib's state, the place in the IDAT
    // chunks, the row above), which reads the same rows as this one will. About 48 KiB
    // and a row. Throws std::bad_alloc when zlib has no memory for the copy.
    std::unique_ptr<PngRowInflater> copy() const;

    // The next row, unfiltered (row_bytes), valid until the next call; null where the
    // data do not inflate, a row's filter type is unknown, or the image data end before
    // the picture does (from then on every call is null). Reading the last row also
    // checks the end of the stream as libpng does: more IDAT chunks must follow where the
    // stream has not ended and its rest is asked for, and the current chunk must end
    // within the file; damaged data after the last row
    // are taken, as libpng takes them, but not more of them than the picture's own size
    // and 64 MiB (libpng would inflate them all).
    const std::uint8_t* next_row();

    // For a reader of data read to the end once before (a copy): the stream's Adler-32
    // is not summed again; the rows are the same.
    void trust_check_value();

    // The number of the row the next call reads.
    std::uint32_t row() const { return row_; }

    // What copy() keeps, in bytes, for a picture of rows of `row_bytes`.
    static std::size_t copy_bytes(std::size_t row_bytes) { return (std::size_t{56} << 10) + row_bytes; }

private:
    PngRowInflater(std::shared_ptr<SharedSource> file, std::size_t row_bytes, unsigned pixel_bytes,
                   std::uint32_t height);
    bool next_chunk();
    bool feed();
    bool fill(std::uint8_t* out, std::size_t size);
    bool end_checked();

    std::shared_ptr<SharedSource> file_;
    std::size_t row_bytes_;
    unsigned pixel_bytes_;
    std::uint32_t height_;
    std::uint64_t next_chunk_ = 0;           // the offset of the next chunk's frame
    bool chunk_whole_ = true;                // the current chunk's data and CRC lie within the file
    std::uint64_t data_at_ = 0;              // the current chunk's bytes not yet given to zlib
    std::size_t chunk_left_ = 0;             // and how many
    std::vector<std::uint8_t> piece_;        // the piece of them zlib reads from
    z_stream z_{};
    bool z_ready_ = false, ended_ = false, failed_ = false;
    std::uint32_t row_ = 0;
    std::vector<std::uint8_t> above_;        // filter byte's place, then the row above
    std::vector<std::uint8_t> current_;      // the row being read, filter byte first
};

}  // namespace korvane
