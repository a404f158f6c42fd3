#pragma once
// RIFF's chunks (WebP is a RIFF form): "RIFF", the little-endian size of what follows,
// the form type ("WEBP"), then chunks of a fourcc, a little-endian size and the data
// padded to even. One cursor walks them, within the RIFF size, for the WebP reader and
// the profile reader alike.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace korvane {

struct RiffChunk {
    std::span<const std::uint8_t> fourcc;
    std::span<const std::uint8_t> data;  // without the padding; empty when not whole
    bool whole = false;                  // its data lie within the chunks' end

    bool is(std::string_view name) const;
};

// Steps through the chunks after the 12-byte RIFF header, as far as the RIFF size says
// (or the file, where that ends first); each step moves on by at least 8 bytes.
class RiffChunkCursor {
public:
    explicit RiffChunkCursor(std::span<const std::uint8_t> file);

    // The next chunk; nullopt at the end of the chunks, when its 8-byte header runs past
    // it, and after a chunk that is not whole (whose data run past it: it is given, with
    // its fourcc, so that a reader can tell which chunk was cut).
    std::optional<RiffChunk> next();

    // No chunk is left to step to: the end of the chunks has been reached (or passed, by a
    // chunk that ran past it).
    bool at_end() const { return at_ >= riff_.size(); }
    // The RIFF size claims more bytes than the file holds.
    bool cut_short() const { return cut_short_; }

private:
    std::span<const std::uint8_t> riff_;  // the file up to the RIFF's end
    std::uint64_t at_ = 12;
    bool cut_short_ = false;
};

}  // namespace korvane
