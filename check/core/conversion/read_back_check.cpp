#include "check/core/conversion/read_back_check.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "check/core/write/crc32.hpp"
#include "check/core/formats/image_header.hpp"

namespace korvane {
namespace {

using Bytes = std::span<const std::uint8_t>;
using Range = std::pair<std::uint64_t, std::uint64_t>;  // [from, to) in the whole file

// A part of the file as judged: its bytes, or, for a large chunk the header reader only
// steps over, a chunk of the same type with no data.
struct Part {
    Range range;
    std::optional<std::uint32_t> empty_of_type;
};

// Below this a file is joined whole: the copy costs less than the walk saves.
constexpr std::uint64_t join_whole_below = std::uint64_t{16} << 20;

// The pieces as one run of bytes, read at any offset.
class Joined {
public:
    explicit Joined(std::span<const Bytes> pieces) : pieces_(pieces) {
        starts_.reserve(pieces.size() + 1);
        for (const Bytes& p : pieces) starts_.push_back(size_), size_ += p.size();
    }
    std::uint64_t size() const { return size_; }

    // Calls `take` with the bytes of [from, to), piece by piece.
    template <class Take>
    void each(std::uint64_t from, std::uint64_t to, Take&& take) const {
        auto i = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), from) - starts_.begin()) - 1;
        for (; from < to && i < pieces_.size(); ++i) {
            const std::uint64_t start = starts_[i], end = start + pieces_[i].size();
            if (end <= from) continue;
            const std::uint64_t until = std::min(end, to);
            take(pieces_[i].subspan(static_cast<std::size_t>(from - start), static_cast<std::size_t>(until - from)));
            from = until;
        }
    }
    // The byte at `at` (< size()).
    std::uint8_t at(std::uint64_t at) const {
        std::uint8_t b = 0;
        each(at, at + 1, [&](Bytes part) { b = part[0]; });
        return b;
    }
    // The big-endian number of `n` bytes at `at`, nullopt past the end.
    std::optional<std::uint32_t> number(std::uint64_t at, int n) const {
        if (at + static_cast<std::uint64_t>(n) > size_) return std::nullopt;
        std::uint32_t v = 0;
        each(at, at + static_cast<std::uint64_t>(n), [&](Bytes part) {
            for (const std::uint8_t b : part) v = (v << 8) | b;
        });
        return v;
    }
    void append(const Part& part, std::vector<std::uint8_t>& out) const {
        if (part.empty_of_type) {
            const std::uint8_t type[4] = {static_cast<std::uint8_t>(*part.empty_of_type >> 24),
                                          static_cast<std::uint8_t>(*part.empty_of_type >> 16),
                                          static_cast<std::uint8_t>(*part.empty_of_type >> 8),
                                          static_cast<std::uint8_t>(*part.empty_of_type)};
            const std::uint32_t crc = korvane::crc32(type);
            out.insert(out.end(), {0, 0, 0, 0});
            out.insert(out.end(), std::begin(type), std::end(type));
            for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(crc >> shift));
            return;
        }
        each(part.range.first, part.range.second, [&](Bytes bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); });
    }
    static std::uint64_t judged_size(const Part& part) {
        return part.empty_of_type ? 12 : part.range.second - part.range.first;
    }

private:
    std::span<const Bytes> pieces_;
    std::vector<std::uint64_t> starts_;
    std::uint64_t size_ = 0;
};

bool is_png(const Joined& file) { return file.number(0, 4) == 0x89504E47U && file.number(4, 4) == 0x0D0A1A0AU; }
bool is_jpeg(const Joined& file) { return file.number(0, 2) == 0xFFD8U; }

// Larger than this, an ancillary chunk the header reader only steps over is judged empty.
constexpr std::uint32_t stand_in_above = std::uint32_t{1} << 20;

// The ancillary chunks the header reader looks into: the resolution's, the texts that may
// declare one, and an animation's.
bool read_by_header(std::uint32_t type) {
    constexpr std::uint32_t read[] = {0x70485973U /* pHYs */, 0x65584966U /* eXIf */, 0x74455874U /* tEXt */,
                                      0x7A545874U /* zTXt */, 0x69545874U /* iTXt */, 0x6163544CU /* acTL */,
                                      0x6663544CU /* fcTL */, 0x66644154U /* fdAT */};
    return std::find(std::begin(read), std::end(read), type) != std::end(read);
}

bool is_ancillary(std::uint32_t type) { return ((type >> 24) & 0x20U) != 0; }

// A PNG's chunks but the IDATs between the first and the last, large ancillary chunks
// the header reader steps over (as empty ones), and whatever follows IEND; nullopt where
// the chunks do not walk to IEND. The file judged is then as large as its headers, not
// as the file: a lossless PNG with a chunk of hundreds of MiB is not held twice.
std::optional<std::vector<Part>> png_parts(const Joined& file) {
    struct Chunk {
        Range range;
        bool idat;
        std::uint32_t type, length;
    };
    std::vector<Chunk> chunks;
    std::uint64_t at = 8;
    for (;;) {
        const auto length = file.number(at, 4), type = file.number(at + 4, 4);
        if (!length || !type || at + 12 + *length > file.size()) return std::nullopt;
        chunks.push_back({{at, at + 12 + *length}, *type == 0x49444154U, *type, *length});  // "IDAT"
        at += 12 + *length;
        if (*type == 0x49454E44U) break;  // "IEND"
    }
    const auto first = std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.idat; });
    const auto last = std::find_if(chunks.rbegin(), chunks.rend(), [](const Chunk& c) { return c.idat; });
    std::vector<Part> parts{{{0, 8}, std::nullopt}};
    for (auto c = chunks.begin(); c != chunks.end(); ++c) {
        const bool between = first != chunks.end() && c > first && c < last.base() - 1 && c->idat;
        if (between) continue;
        const bool stand_in = c->length > stand_in_above && is_ancillary(c->type) && !read_by_header(c->type);
        parts.push_back({c->range, stand_in ? std::optional(c->type) : std::nullopt});
    }
    parts.push_back({{at, file.size()}, std::nullopt});
    return parts;
}

// A JPEG from its start to the end of its first scan's header; nullopt where the
// segments do not walk there.
std::optional<std::vector<Part>> jpeg_parts(const Joined& file) {
    std::uint64_t at = 2;
    while (at < file.size()) {
        if (file.at(at) != 0xFF) return std::nullopt;
        while (at < file.size() && file.at(at) == 0xFF) ++at;  // fill bytes
        if (at >= file.size()) return std::nullopt;
        const std::uint8_t marker = file.at(at++);
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        const auto length = file.number(at, 2);
        if (!length || *length < 2) return std::nullopt;
        at += *length;
        if (marker == 0xDA) return std::vector<Part>{{{0, std::min(at, file.size())}, std::nullopt}};  // SOS
    }
    return std::nullopt;
}

}  // namespace

bool declares_300dpi(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height) {
    const auto header = read_image_header(bytes);
    const auto* info = std::get_if<ImageInfo>(&header);
    if (info == nullptr || info->width != width || info->height != height || info->fields.empty()) {
        return false;
    }
    const Dpi exactly_300{300, true};
    return std::all_of(info->fields.begin(), info->fields.end(),
                       [&](const ResolutionField& f) { return f.x == exactly_300 && f.y == exactly_300; });
}

bool declares_300dpi(std::span<const std::span<const std::uint8_t>> pieces, std::uint32_t width,
                     std::uint32_t height) {
    const Joined file(pieces);
    std::optional<std::vector<Part>> parts;
    if (file.size() >= join_whole_below) parts = is_png(file) ? png_parts(file) : is_jpeg(file) ? jpeg_parts(file) : std::nullopt;
    if (!parts) parts = std::vector<Part>{{{0, file.size()}, std::nullopt}};
    std::uint64_t size = 0;
    for (const Part& part : *parts) size += Joined::judged_size(part);
    // Made at once: grown as it is filled it would hold twice its size for a moment.
    std::vector<std::uint8_t> judged;
    judged.reserve(static_cast<std::size_t>(size));
    for (const Part& part : *parts) file.append(part, judged);
    return declares_300dpi(judged, width, height);
}

}  // namespace korvane
