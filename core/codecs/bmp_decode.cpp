// A BMP read by the engine itself, from its file a band of rows at a time: its headers,
// palette and bit fields, and rows stored as they are or run-length coded.
#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <vector>

#include "core/codecs/banded_rows.hpp"
#include "core/codecs/source_reading.hpp"
#include "core/codecs/stored_rows.hpp"
#include "core/formats/byte_order.hpp"

namespace korvane {
namespace {

constexpr auto le = ByteOrder::Little;

enum Compression : std::uint32_t { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3, AlphaBitFields = 6 };

// One channel of a pixel stored whole in 16 or 32 bits.
struct Field {
    std::uint32_t shift = 0, bits = 0;

    static std::optional<Field> of(std::uint32_t mask) {
        if (mask == 0) return Field{};
        const auto shift = static_cast<std::uint32_t>(std::countr_zero(mask));
        const std::uint32_t run = mask >> shift;
        if ((run & (run + 1)) != 0) return std::nullopt;  // not one run of set bits
        return Field{shift, static_cast<std::uint32_t>(std::popcount(run))};
    }
    // The field's value widened to `to_bits` by repeating its bits, as ImageMagick and
    // browsers read bit fields: 31 of 5 bits is 255, 7 is 57.
    unsigned value(std::uint32_t pixel, unsigned to_bits) const {
        if (bits == 0) return 0;
        const std::uint64_t v = (std::uint64_t{pixel} >> shift) & ((std::uint64_t{1} << bits) - 1);
        if (bits >= to_bits) return static_cast<unsigned>(v >> (bits - to_bits));
        std::uint64_t wide = 0;
        int filled = 0;
        for (; filled + static_cast<int>(bits) <= static_cast<int>(to_bits); filled += static_cast<int>(bits)) wide = wide << bits | v;
        const int rest = static_cast<int>(to_bits) - filled;
        if (rest > 0) wide = wide << rest | v >> (bits - static_cast<unsigned>(rest));
        return static_cast<unsigned>(wide);
    }
};

struct Bmp {
    std::uint32_t width = 0, height = 0;
    bool top_down = false;
    unsigned bpp = 0;
    std::uint32_t compression = Rgb;
    std::uint64_t data_offset = 0;
    std::uint64_t stride = 0;
    std::vector<std::array<std::uint8_t, 3>> palette;  // RGB
    std::array<Field, 4> fields{};                      // R, G, B, A
    bool alpha = false;
    PixelLayout layout;
};

std::optional<std::uint32_t> u32_at(std::span<const std::uint8_t> file, std::size_t at) { return get_u32(file, at, le); }

// The little-endian 32-bit value at `at` of the file; nullopt past its end.
std::optional<std::uint32_t> u32_in(SharedSource& file, std::uint64_t at) {
    std::array<std::uint8_t, 4> value{};
    if (!file.read(at, value)) return std::nullopt;
    return get_u32(value, 0, le);
}

// The largest header there is (V5); what a larger one holds beyond is not read.
constexpr std::uint32_t largest_header = 124;

// The headers, or why the file cannot be decoded. Only the headers, the bit fields and
// the palette are read.
std::variant<Bmp, ConversionFailure> read_headers(SharedSource& source) {
    const ConversionFailure failed{ConversionError::DecodeFailed, {}};
    const std::uint64_t file_size = source.size();
    std::array<std::uint8_t, 18> start{};
    if (!source.read(0, start)) return failed;
    const auto header_size = u32_at(start, 14);
    const auto offset = u32_at(start, 10);
    if (!header_size || !offset || *header_size < 12 || !fits(file_size, 14, *header_size)) return failed;
    // Every field read below lies within the header, so within these bytes.
    std::vector<std::uint8_t> head(14 + std::size_t{std::min(*header_size, largest_header)});
    if (!source.read(0, head)) return failed;
    const std::span<const std::uint8_t> file(head);
    Bmp bmp;
    bmp.data_offset = *offset;
    const bool core = *header_size == 12;
    // The sizes of Microsoft's headers; any other size of 16 to 64 bytes is OS/2 2.x's,
    // whose compression 3 and 4 mean Huffman and RLE24, which nobody else writes.
    const bool microsoft = core || *header_size == 40 || *header_size == 52 || *header_size == 56 ||
                           *header_size == 108 || *header_size == 124;
    if (core) {
        bmp.width = *get_u16(file, 18, le);
        bmp.height = *get_u16(file, 20, le);
        bmp.bpp = *get_u16(file, 24, le);
    } else {
        if (*header_size < 16) return failed;
        const std::int32_t w = *get_i32(file, 18, le), h = *get_i32(file, 22, le);
        if (w <= 0 || h == 0 || h == INT32_MIN) return failed;
        bmp.width = static_cast<std::uint32_t>(w);
        bmp.top_down = h < 0;
        bmp.height = static_cast<std::uint32_t>(h < 0 ? -static_cast<std::int64_t>(h) : h);
        bmp.bpp = *get_u16(file, 28, le);
        if (*header_size >= 20) bmp.compression = *u32_at(file, 30);
    }
    if (bmp.width == 0 || bmp.height == 0) return failed;
    if (!microsoft && bmp.compression != Rgb && bmp.compression != Rle8 && bmp.compression != Rle4) return failed;

    const bool fielded = bmp.compression == BitFields || bmp.compression == AlphaBitFields;
    const bool valid = (bmp.compression == Rgb && (bmp.bpp == 1 || bmp.bpp == 4 || bmp.bpp == 8 || bmp.bpp == 16 ||
                                                   bmp.bpp == 24 || bmp.bpp == 32)) ||
                       (bmp.compression == Rle8 && bmp.bpp == 8) || (bmp.compression == Rle4 && bmp.bpp == 4) ||
                       (fielded && (bmp.bpp == 16 || bmp.bpp == 32));
    if (!valid) return failed;

    // Where the masks are: in a header of 52 bytes or more, else after a 40-byte one.
    std::size_t after_header = 14 + std::size_t{*header_size};
    std::array<std::uint32_t, 4> masks{};
    if (fielded) {
        const std::size_t at = *header_size >= 52 ? 54 : after_header;
        const std::size_t count = (*header_size >= 56 || bmp.compression == AlphaBitFields) ? 4 : 3;
        for (std::size_t i = 0; i < count; ++i) {
            const auto m = u32_in(source, at + 4 * i);
            if (!m) return failed;
            masks[i] = *m;
        }
        if (*header_size < 52) after_header += 4 * count;
    } else if (bmp.bpp == 16) {
        masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else if (bmp.bpp >= 24) {
        masks = {0xFF0000, 0x00FF00, 0x0000FF, 0};
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const auto field = Field::of(masks[i]);
        if (!field) return failed;
        bmp.fields[i] = *field;
    }
    bmp.alpha = bmp.fields[3].bits != 0;

    int bits = 8;
    if (bmp.bpp <= 8) {
        std::uint64_t colours = *header_size >= 36 ? *u32_at(file, 46) : 0;
        if (colours == 0 || colours > (1u << bmp.bpp)) colours = 1u << bmp.bpp;
        const std::size_t entry = core ? 3 : 4;
        // Entries past the end of the file, and indices past the table, are black.
        std::vector<std::uint8_t> table(static_cast<std::size_t>(
            std::min<std::uint64_t>(colours * entry, file_size - std::min<std::uint64_t>(file_size, after_header))));
        if (!source.read(after_header, table)) return failed;
        for (std::uint64_t i = 0; i < colours && fits(table.size(), i * entry, 3); ++i) {
            const std::uint8_t* e = table.data() + i * entry;
            bmp.palette.push_back({e[2], e[1], e[0]});
        }
        const bool all_grey = std::all_of(bmp.palette.begin(), bmp.palette.end(),
                                          [](const auto& c) { return c[0] == c[1] && c[1] == c[2]; });
        bmp.layout = {all_grey ? Channels::Grey : Channels::Rgb, 8};
    } else {
        for (const Field& f : bmp.fields) bits = std::max(bits, f.bits > 8 ? 16 : 8);
        bmp.layout = {bmp.alpha ? Channels::Rgba : Channels::Rgb, bits};
    }

    const std::uint64_t pixels = std::uint64_t{bmp.width} * bmp.height;
    if (pixels > std::uint64_t(decoded_limit_bytes) ||
        pixels * bytes_per_pixel(bmp.layout) > std::uint64_t(decoded_limit_bytes)) {
        return ConversionFailure{ConversionError::SourceTooLarge, {}};
    }
    bmp.stride = (std::uint64_t{bmp.width} * bmp.bpp + 31) / 32 * 4;
    if (bmp.data_offset > file_size) return ConversionFailure{ConversionError::SourceEndsEarly, {}};
    if (bmp.compression != Rle8 && bmp.compression != Rle4 &&
        bmp.stride * bmp.height > file_size - bmp.data_offset) {
        return ConversionFailure{ConversionError::SourceEndsEarly, {}};
    }
    return bmp;
}

class BmpRows final : public BandedRows {
public:
    BmpRows(std::unique_ptr<SharedSource> file, Bmp bmp)
        : BandedRows(bmp.width, bmp.height, bmp.layout), file_(std::move(file)), bmp_(std::move(bmp)) {}

protected:
    std::optional<ConversionFailure> decode_band(std::uint32_t first, std::vector<std::uint8_t>& band,
                                                 std::uint32_t& rows) override {
        const bool rle = bmp_.compression == Rle8 || bmp_.compression == Rle4;
        if (rle && indices_.empty()) {
            if (auto failure = decode_runs()) {
                indices_.clear();  // runs that stop short stop short when read again too
                return failure;
            }
        }
        // About a MiB of rows at a time.
        rows = static_cast<std::uint32_t>(std::clamp<std::size_t>((std::size_t{1} << 20) / row_bytes(), 1, 256));
        rows = std::min(rows, height() - first);
        band.resize(std::size_t{rows} * row_bytes());
        // The band's rows lie together in the file, bottom-up or top-down.
        const std::uint32_t lowest = bmp_.top_down ? first : height() - first - rows;
        if (!rle) {
            stored_.resize(static_cast<std::size_t>(bmp_.stride * rows));
            if (!file_->read(bmp_.data_offset + bmp_.stride * lowest, stored_)) {
                return ConversionFailure{ConversionError::DecodeFailed, {}};
            }
        }
        for (std::uint32_t i = 0; i < rows; ++i) {
            const std::uint32_t y = first + i;
            const std::uint32_t stored = bmp_.top_down ? y : height() - 1 - y;
            std::uint8_t* out = band.data() + std::size_t{i} * row_bytes();
            if (rle) {
                put_indexed(indices_.data() + std::size_t{stored} * width(), 8, out);
            } else {
                const std::uint8_t* in = stored_.data() + bmp_.stride * (stored - lowest);
                if (bmp_.bpp <= 8) {
                    put_indexed(in, bmp_.bpp, out);
                } else {
                    put_fielded(in, out);
                }
            }
        }
        return std::nullopt;
    }

private:
    void put_colour(unsigned index, std::uint8_t*& out) const {
        static constexpr std::array<std::uint8_t, 3> black{};
        const auto& c = index < bmp_.palette.size() ? bmp_.palette[index] : black;
        if (layout().channels == Channels::Grey) {
            *out++ = c[0];
        } else {
            *out++ = c[0], *out++ = c[1], *out++ = c[2];
        }
    }

    // Indices of `bits` each, packed from the high bits down (8: one a byte).
    void put_indexed(const std::uint8_t* in, unsigned bits, std::uint8_t* out) const {
        const unsigned per_byte = 8 / bits, mask = (1u << bits) - 1;
        for (std::uint32_t x = 0; x < width(); ++x) {
            const unsigned shift = 8 - bits * (x % per_byte + 1);
            put_colour((in[x / per_byte] >> shift) & mask, out);
        }
    }

    void put_fielded(const std::uint8_t* in, std::uint8_t* out) const {
        const unsigned bytes = bmp_.bpp / 8, bits = static_cast<unsigned>(layout().bits);
        const int channels = channel_count(layout().channels);
        for (std::uint32_t x = 0; x < width(); ++x, in += bytes) {
            std::uint32_t pixel = 0;
            for (unsigned b = 0; b < bytes; ++b) pixel |= std::uint32_t{in[b]} << (8 * b);
            for (int c = 0; c < channels; ++c) {
                const unsigned v = bmp_.fields[static_cast<std::size_t>(c)].value(pixel, bits);
                if (bits == 16) {
                    put_u16(out, v);
                    out += 2;
                } else {
                    *out++ = static_cast<std::uint8_t>(v);
                }
            }
        }
    }

    // RLE8 or RLE4, whole, into one index a pixel; what the runs skip stays index 0.
    std::optional<ConversionFailure> decode_runs() {
        indices_.assign(std::size_t{width()} * height(), 0);
        // The runs from the file a piece at a time: `data` holds the current piece.
        SequentialReader reader(*file_, bmp_.data_offset);
        std::vector<std::uint8_t> data;
        std::size_t at = 0;
        const auto have = [&](std::size_t n) {
            if (data.size() - at >= n) return true;
            const std::uint64_t left = file_->size() - std::min(file_->size(), reader.position());
            data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(at));
            at = 0;
            const std::size_t more = static_cast<std::size_t>(std::min<std::uint64_t>(left, std::size_t{64} << 10));
            const std::size_t kept = data.size();
            data.resize(kept + more);
            if (!reader.read(std::span(data).subspan(kept))) data.resize(kept);
            return data.size() >= n;
        };
        const bool four = bmp_.compression == Rle4;
        std::uint64_t x = 0, y = 0;  // y counts stored rows, the first the bottom one
        const auto put = [&](unsigned index) {
            if (x < width() && y < height()) indices_[std::size_t(y) * width() + std::size_t(x)] = static_cast<std::uint8_t>(index);
            ++x;
        };
        while (y < height()) {
            if (!have(2)) return ConversionFailure{ConversionError::SourceEndsEarly, {}};
            const unsigned count = data[at], value = data[at + 1];
            at += 2;
            if (count > 0) {
                for (unsigned i = 0; i < count; ++i) put(four ? (i % 2 == 0 ? value >> 4 : value & 0xF) : value);
                continue;
            }
            if (value == 0) {
                x = 0, ++y;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                if (!have(2)) return ConversionFailure{ConversionError::SourceEndsEarly, {}};
                x += data[at], y += data[at + 1];
                at += 2;
            } else {
                const std::size_t bytes = four ? (value + 1) / 2 : value;
                const std::size_t padded = (bytes + 1) / 2 * 2;
                if (!have(padded)) return ConversionFailure{ConversionError::SourceEndsEarly, {}};
                for (unsigned i = 0; i < value; ++i) {
                    put(four ? (i % 2 == 0 ? data[at + i / 2] >> 4 : data[at + i / 2] & 0xF) : data[at + i]);
                }
                at += padded;
            }
        }
        return std::nullopt;
    }

    std::unique_ptr<SharedSource> file_;
    Bmp bmp_;
    std::vector<std::uint8_t> indices_;
    std::vector<std::uint8_t> stored_;  // the band's rows as the file stores them
};

}  // namespace

RowSourceResult bmp_rows(ByteSource& source) {
    auto file = std::make_unique<SharedSource>(source);
    auto headers = read_headers(*file);
    if (auto* failure = std::get_if<ConversionFailure>(&headers)) return *failure;
    return std::unique_ptr<RowSource>(std::make_unique<BmpRows>(std::move(file), std::get<Bmp>(std::move(headers))));
}

RowSourceResult bmp_rows(std::span<const std::uint8_t> file) {
    return with_source(std::make_unique<SpanSource>(file), [](ByteSource& source) { return bmp_rows(source); });
}

}  // namespace korvane
