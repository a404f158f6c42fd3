#include "check/core/conversion/read_back_check.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "check/core/formats/image_header.hpp"

namespace korvane {
namespace {

using Bytes = std::span<const std::uint8_t>;
using Range = std::pair<std::uint64_t, std::uint64_t>;  // [from, to) in the whole file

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
    void append(const Range& range, std::vector<std::uint8_t>& out) const {
        each(range.first, range.second, [&](Bytes part) { out.insert(out.end(), part.begin(), part.end()); });
    }

private:
    std::span<const Bytes> pieces_;
    std::vector<std::uint64_t> starts_;
    std::uint64_t size_ = 0;
};

bool is_png(const Joined& file) { return file.number(0, 4) == 0x89504E47U && file.number(4, 4) == 0x0D0A1A0AU; }
bool is_jpeg(const Joined& file) { return file.number(0, 2) == 0xFFD8U; }

// A PNG's chunks but the IDATs between the first and the last, and whatever follows
// IEND; nullopt where the chunks do not walk to IEND.
std::optional<std::vector<Range>> png_parts(const Joined& file) {
    struct Chunk {
        Range range;
        bool idat;
    };
    std::vector<Chunk> chunks;
    std::uint64_t at = 8;
    for (;;) {
        const auto length = file.number(at, 4), type = file.number(at + 4, 4);
        if (!length || !type || at + 12 + *length > file.size()) return std::nullopt;
        chunks.push_back({{at, at + 12 + *length}, *type == 0x49444154U});  // "IDAT"
        at += 12 + *length;
        if (*type == 0x49454E44U) break;  // "IEND"
    }
    const auto first = std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.idat; });
    const auto last = std::find_if(chunks.rbegin(), chunks.rend(), [](const Chunk& c) { return c.idat; });
    std::vector<Range> parts{{0, 8}};
    for (auto c = chunks.begin(); c != chunks.end(); ++c) {
        const bool between = first != chunks.end() && c > first && c < last.base() - 1 && c->idat;
        if (!between) parts.push_back(c->range);
    }
    parts.push_back({at, file.size()});
    return parts;
}

// A JPEG from its start to the end of its first scan's header; nullopt where the
// segments do not walk there.
std::optional<std::vector<Range>> jpeg_parts(const Joined& file) {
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
        if (marker == 0xDA) return std::vector<Range>{{0, std::min(at, file.size())}};  // SOS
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
    std::optional<std::vector<Range>> parts;
    if (file.size() >= join_whole_below) parts = is_png(file) ? png_parts(file) : is_jpeg(file) ? jpeg_parts(file) : std::nullopt;
    if (!parts) parts = std::vector<Range>{{0, file.size()}};
    std::vector<std::uint8_t> judged;
    for (const Range& part : *parts) file.append(part, judged);
    return declares_300dpi(judged, width, height);
}

}  // namespace korvane
