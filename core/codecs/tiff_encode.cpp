#include "core/codecs/tiff_encode.hpp"

#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <vector>

#include <zlib.h>

#include "core/codecs/tiff_fields.hpp"
#include "core/formats/byte_order.hpp"
#include "core/formats/tiff_ifd.hpp"
#include "core/io/worker_threads.hpp"

namespace korvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Small strips keep the workers' memory small (each holds a strip's samples and its
// deflated bytes) and every core busy; deflate's 32 KiB window loses little at this size.
constexpr std::size_t strip_target_bytes = std::size_t{256} << 10;
// The strips in flight at once, samples and deflated bytes, at most (at least two strips).
constexpr std::size_t flight_bytes = std::size_t{16} << 20;
// zlib's default: what libtiff, libvips and ImageMagick write, so the file is no larger
// than theirs; the strips are deflated on every core, so the level costs little time.
constexpr int deflate_level = Z_DEFAULT_COMPRESSION;

namespace tag {
constexpr std::uint16_t BitsPerSample = 258, Compression = 259, Photometric = 262, StripOffsets = 273,
                        SamplesPerPixel = 277, RowsPerStrip = 278, StripByteCounts = 279, PlanarConfig = 284,
                        Predictor = 317, InkSet = 332, ExtraSamples = 338;
}

// What the strips are made of.
struct Geometry {
    std::uint32_t width = 0, height = 0, strip_rows = 0, strips = 0;
    std::size_t row_bytes = 0;
    unsigned samples = 0;  // per pixel
    bool sixteen = false, cmyk = false;
    ByteOrder order = ByteOrder::Little;

    std::uint32_t rows_of(std::uint32_t strip) const {
        return std::min(strip_rows, height - strip * strip_rows);
    }
};

// The 12 bytes of an entry whose value is `value` (in the entry, left-justified, when it
// takes at most 4 bytes) or lies at `offset`.
IfdEntryBytes entry_of(const TiffProfileField& f, std::uint32_t offset, ByteOrder order) {
    IfdEntryBytes e;
    e.tag = f.tag;
    Bytes b;
    put_u16(b, f.tag, order);
    put_u16(b, f.type, order);
    put_u32(b, f.count, order);
    if (f.value.size() <= 4) {
        b.insert(b.end(), f.value.begin(), f.value.end());
        b.resize(12, 0);
    } else {
        put_u32(b, offset, order);
    }
    std::copy(b.begin(), b.end(), e.bytes.begin());
    return e;
}

bool well_formed(const TiffProfileField& f) {
    const std::uint32_t each = tiff_type_size(f.type);
    return each != 0 && f.count != 0 && std::uint64_t{f.count} * each == f.value.size();
}

std::size_t padded(std::size_t n) { return n + (n & 1); }

// A directory's fields as written: the sound ones, each tag once, plus a pointer per
// sub-directory whose tag no field has.
struct Laid {
    std::vector<const TiffProfileField*> fields;
    std::vector<const TiffProfileDirectory*> subs;
};

Laid laid(const TiffProfileDirectory& dir) {
    Laid l;
    const auto taken = [&l](std::uint16_t t) {
        return std::any_of(l.fields.begin(), l.fields.end(), [t](const auto* f) { return f->tag == t; }) ||
               std::any_of(l.subs.begin(), l.subs.end(), [t](const auto* d) { return d->pointer_tag == t; });
    };
    for (const auto& f : dir.fields) {
        if (well_formed(f) && !taken(f.tag)) l.fields.push_back(&f);
    }
    for (const auto& d : dir.directories) {
        if (d.pointer_tag != 0 && !taken(d.pointer_tag)) l.subs.push_back(&d);
    }
    return l;
}

// The bytes a directory takes: itself, its values after it, its sub-directories after those.
std::uint64_t size_of(const TiffProfileDirectory& dir) {
    const Laid l = laid(dir);
    std::uint64_t size = 2 + 12 * std::uint64_t{l.fields.size() + l.subs.size()} + 4;
    for (const auto* f : l.fields) {
        if (f->value.size() > 4) size += padded(f->value.size());
    }
    for (const auto* d : l.subs) size += size_of(*d);
    return size;
}

// Appends `dir` at out.size() (even), its values, then its sub-directories; `next`: the
// offset of the directory after it in the chain (0: none).
void lay_out(Bytes& out, const TiffProfileDirectory& dir, ByteOrder order, std::uint32_t next = 0) {
    const Laid l = laid(dir);
    const std::size_t start = out.size();
    std::uint64_t at = start + 2 + 12 * std::uint64_t{l.fields.size() + l.subs.size()} + 4;
    std::vector<IfdEntryBytes> entries;
    for (const auto* f : l.fields) {
        entries.push_back(entry_of(*f, static_cast<std::uint32_t>(at), order));
        if (f->value.size() > 4) at += padded(f->value.size());
    }
    for (const auto* d : l.subs) {
        Bytes offset;
        put_u32(offset, static_cast<std::uint32_t>(at), order);
        entries.push_back(entry_of({d->pointer_tag, tiff_type::Long, 1, offset}, 0, order));
        at += size_of(*d);
    }
    // A directory's entries stand in ascending order of tag (TIFF 6.0, section 2).
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
    append_ifd(out, entries, next, order);
    for (const auto* f : l.fields) {
        if (f->value.size() <= 4) continue;
        out.insert(out.end(), f->value.begin(), f->value.end());
        if (f->value.size() & 1) out.push_back(0);
    }
    for (const auto* d : l.subs) lay_out(out, *d, order);
}

// `thumbnail` with the offset of its picture's bytes in its StripOffsets and
// JPEGInterchangeFormat fields.
TiffProfileDirectory pointing_at(TiffProfileDirectory thumbnail, std::uint32_t offset, ByteOrder order) {
    constexpr std::uint16_t jpeg_interchange_format = 513;
    for (auto& f : thumbnail.fields) {
        if (f.tag == tiff_tag::StripOffsets || f.tag == jpeg_interchange_format) f = tiff_longs(f.tag, {offset}, order);
    }
    thumbnail.directories.clear();
    return thumbnail;
}

// Header and IFD0 with every value, the strips at `offsets` with `counts` bytes each.
Bytes head_of(const Geometry& g, const TiffProfileTags& tags, const std::vector<std::uint32_t>& offsets,
              const std::vector<std::uint32_t>& counts) {
    const ByteOrder o = g.order;
    const bool alpha = g.samples == 2 || (g.samples == 4 && !g.cmyk);
    const std::uint16_t photometric = g.cmyk ? 5 : g.samples <= 2 ? 1 : 2;
    TiffProfileDirectory ifd0;
    ifd0.fields = {
        tiff_longs(tiff_tag::ImageWidth, {g.width}, o),
        tiff_longs(tiff_tag::ImageLength, {g.height}, o),
        tiff_shorts(tag::BitsPerSample, std::vector<std::uint16_t>(g.samples, g.sixteen ? 16 : 8), o),
        tiff_shorts(tag::Compression, {8}, o),
        tiff_shorts(tag::Photometric, {photometric}, o),
        tiff_longs(tag::StripOffsets, offsets, o),
        tiff_shorts(tag::SamplesPerPixel, {static_cast<std::uint16_t>(g.samples)}, o),
        tiff_longs(tag::RowsPerStrip, {g.strip_rows}, o),
        tiff_longs(tag::StripByteCounts, counts, o),
        tiff_three_hundred(tiff_tag::XResolution, o),
        tiff_three_hundred(tiff_tag::YResolution, o),
        tiff_shorts(tag::PlanarConfig, {1}, o),
        tiff_shorts(tiff_tag::ResolutionUnit, {2}, o),
        tiff_shorts(tag::Predictor, {2}, o),
    };
    if (g.cmyk) ifd0.fields.push_back(tiff_shorts(tag::InkSet, {1}, o));
    if (alpha) ifd0.fields.push_back(tiff_shorts(tag::ExtraSamples, {2}, o));  // unassociated
    // The image's own fields come first, so that a profile field of the same tag is left out.
    ifd0.fields.insert(ifd0.fields.end(), tags.ifd0.fields.begin(), tags.ifd0.fields.end());
    ifd0.directories = tags.ifd0.directories;

    Bytes head;
    append_tiff_header(head, o, 8);
    if (!tags.thumbnail) {
        lay_out(head, ifd0, o);
        return head;
    }
    // The thumbnail's directory follows IFD0's, and its picture follows that; the offsets
    // take as many bytes whatever their values.
    const std::uint64_t thumbnail_at = head.size() + size_of(ifd0);
    const std::uint64_t data_at = thumbnail_at + size_of(pointing_at(*tags.thumbnail, 0, o));
    lay_out(head, ifd0, o, static_cast<std::uint32_t>(thumbnail_at));
    lay_out(head, pointing_at(*tags.thumbnail, static_cast<std::uint32_t>(data_at), o), o);
    head.insert(head.end(), tags.thumbnail_data.begin(), tags.thumbnail_data.end());
    if (head.size() & 1) head.push_back(0);
    return head;
}

struct Strip {
    Bytes raw;
    std::uint32_t rows = 0;
    Bytes deflated;  // filled by the worker
    bool ok = false;
};

// The strip's samples as the file stores them: CMYK as ink amounts, 16-bit values in the
// file's order, each sample the difference to the same sample of the pixel before.
Bytes predicted(const Strip& s, const Geometry& g) {
    Bytes out(s.raw.size());
    const std::size_t n = g.row_bytes;
    for (std::uint32_t r = 0; r < s.rows; ++r) {
        const std::uint8_t* in = s.raw.data() + r * n;
        std::uint8_t* to = out.data() + r * n;
        if (!g.sixteen) {
            const std::size_t step = g.samples;
            const std::size_t head = std::min(step, n);
            if (g.cmyk) {
                for (std::size_t i = 0; i < head; ++i) to[i] = static_cast<std::uint8_t>(~in[i]);
                // (255 - a) - (255 - b) = b - a
                for (std::size_t i = head; i < n; ++i) to[i] = static_cast<std::uint8_t>(in[i - step] - in[i]);
            } else {
                for (std::size_t i = 0; i < head; ++i) to[i] = in[i];
                for (std::size_t i = head; i < n; ++i) to[i] = static_cast<std::uint8_t>(in[i] - in[i - step]);
            }
            continue;
        }
        const std::size_t values = n / 2, step = g.samples;
        const bool little = g.order == ByteOrder::Little;
        const unsigned flip = g.cmyk ? 0xFFFFU : 0;
        for (std::size_t i = 0; i < values; ++i) {
            const auto value = [in, flip](std::size_t k) {
                return static_cast<unsigned>(in[2 * k] << 8 | in[2 * k + 1]) ^ flip;
            };
            const auto d = static_cast<std::uint16_t>(i < step ? value(i) : value(i) - value(i - step));
            to[2 * i] = static_cast<std::uint8_t>(little ? d : d >> 8);
            to[2 * i + 1] = static_cast<std::uint8_t>(little ? d >> 8 : d);
        }
    }
    return out;
}

void compress(Strip& s, const Geometry& g) {
    Bytes samples = predicted(s, g);
    s.raw = {};
    z_stream z{};
    if (deflateInit(&z, deflate_level) != Z_OK) return;
    s.deflated.resize(deflateBound(&z, static_cast<uLong>(samples.size())));
    z.next_in = samples.data();
    z.avail_in = static_cast<uInt>(samples.size());
    z.next_out = s.deflated.data();
    z.avail_out = static_cast<uInt>(s.deflated.size());
    const int status = deflate(&z, Z_FINISH);
    s.deflated.resize(s.deflated.size() - z.avail_out);
    deflateEnd(&z);
    s.ok = status == Z_STREAM_END;
}

using TakeStrip = std::function<std::optional<ConversionFailure>(std::uint32_t index, Strip& strip)>;

// Reads the strips from `rows`, deflates them on up to `threads` workers and hands each to
// `take` in order.
std::optional<ConversionFailure> deflate_strips(RowSource& rows, const Geometry& g, unsigned threads,
                                                const TakeStrip& take) {
    // Each strip in flight holds its samples twice (as read, then predicted) or its
    // samples and deflated bytes.
    const std::size_t strip_bytes = std::size_t{g.strip_rows} * g.row_bytes;
    threads = static_cast<unsigned>(std::clamp<std::size_t>(flight_bytes / (2 * strip_bytes), 1, threads));
    std::deque<std::pair<std::unique_ptr<Strip>, std::future<void>>> pending;
    std::optional<ConversionFailure> failure;
    std::uint32_t next_taken = 0;
    const auto take_oldest = [&]() -> std::optional<ConversionFailure> {
        auto [strip, done] = std::move(pending.front());
        pending.pop_front();
        done.get();
        if (!strip->ok) return ConversionFailure{ConversionError::EncodeFailed, {}};
        return take(next_taken++, *strip);
    };
    for (std::uint32_t k = 0; k < g.strips && !failure; ++k) {
        auto strip = std::make_unique<Strip>();
        strip->rows = g.rows_of(k);
        strip->raw.resize(std::size_t{strip->rows} * g.row_bytes);
        if ((failure = rows.read(strip->raw.data(), strip->rows))) break;
        Strip& s = *strip;
        pending.emplace_back(std::move(strip), start_beside([&s, &g] { compress(s, g); }));
        if (pending.size() > threads) failure = take_oldest();
    }
    while (!pending.empty()) {
        if (failure) {
            pending.front().second.wait();
            pending.pop_front();
        } else {
            failure = take_oldest();
        }
    }
    return failure;
}

}  // namespace

TiffHeadResult encode_tiff(RowSource& rows, const TiffProfileTags& tags, const TiffOutput& out,
                           const BandProgress& progress, const TiffStrips& strips) {
    const PixelLayout layout = rows.layout();
    Geometry g;
    g.width = rows.width();
    g.height = rows.height();
    g.samples = static_cast<unsigned>(channel_count(layout.channels));
    g.sixteen = layout.bits == 16;
    g.cmyk = layout.channels == Channels::Cmyk;
    g.order = tags.little_endian ? ByteOrder::Little : ByteOrder::Big;
    g.row_bytes = rows.row_bytes();
    const auto encode_failed = ConversionFailure{ConversionError::EncodeFailed, {}};
    if ((layout.bits != 8 && layout.bits != 16) || layout.channels == Channels::CmykAlpha || g.width == 0 ||
        g.height == 0) {
        return encode_failed;
    }
    g.strip_rows = strips.strip_rows > 0 ? strips.strip_rows
                                         : static_cast<std::uint32_t>(std::clamp<std::size_t>(
                                               strip_target_bytes / g.row_bytes, 1, std::size_t{g.height}));
    g.strip_rows = std::min(g.strip_rows, g.height);
    g.strips = static_cast<std::uint32_t>((std::uint64_t{g.height} + g.strip_rows - 1) / g.strip_rows);
    const unsigned threads = strips.threads > 0 ? strips.threads : usable_cores();

    // The head's size does not depend on the values of its strip offsets and counts.
    std::vector<std::uint32_t> offsets(g.strips, 0), counts(g.strips, 0);
    const std::size_t head_size = head_of(g, tags, offsets, counts).size();
    const auto cannot_write = ConversionFailure{ConversionError::CannotWrite, {}};
    if (!out.reserve_head(head_size)) return cannot_write;

    std::uint64_t at = head_size;
    const auto failure = deflate_strips(rows, g, threads, [&](std::uint32_t k, Strip& s) -> std::optional<ConversionFailure> {
        // Classic TIFF's offsets are 32 bits.
        if (at + s.deflated.size() > 0xFFFFFFFFU) return encode_failed;
        offsets[k] = static_cast<std::uint32_t>(at);
        counts[k] = static_cast<std::uint32_t>(s.deflated.size());
        at += s.deflated.size();
        if (!out.write(s.deflated)) return cannot_write;
        if (progress && !progress(static_cast<double>(k + 1) / g.strips)) {
            return ConversionFailure{ConversionError::Cancelled, {}};
        }
        return std::nullopt;
    });
    if (failure) return *failure;
    Bytes head = head_of(g, tags, offsets, counts);
    if (head.size() != head_size) return encode_failed;
    return head;
}

}  // namespace korvane
