// The engine's own PNG row reader (zlib driven directly, rows read again strip by strip
// from kept starts) against libpng: the same pixels, the same failures, the same JPEG.
// The PNGs are made here, with every filter type, odd IDAT chunk sizes and full flushes.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include <zlib.h>

#include "core/codecs/decoders.hpp"
#include "core/codecs/jpeg_encode.hpp"
#include "core/codecs/png_inflate.hpp"
#include "core/codecs/conversion_failure.hpp"
#include "core/formats/png_chunks.hpp"
#include "tests/codecs/reference_codecs.hpp"

namespace korvane::test {
namespace {

unsigned channels_of(int colour_type) {
    switch (colour_type) {
        case 0: return 1;
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
    }
    return 0;
}

std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// How a PNG of 8-bit samples is made: each row's filter (cycling through `filters`), the
// IDAT chunks' sizes (cycling; the last takes what is left), a full flush of the zlib
// stream every `flush_every` rows (0: none), a tRNS chunk's data.
struct Making {
    std::vector<int> filters = {0};
    std::vector<std::size_t> idat_sizes = {1 << 20};
    std::uint32_t flush_every = 0;
    std::optional<Bytes> trns;
};

// The filtered rows of `samples`, as a PNG stores them before deflating.
Bytes filtered(const Bytes& samples, std::uint32_t width, std::uint32_t height, unsigned step, const Making& m) {
    const std::size_t n = std::size_t{width} * step;
    Bytes out;
    const Bytes zeros(n, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = samples.data() + y * n;
        const std::uint8_t* above = y > 0 ? row - n : zeros.data();
        const int f = m.filters[y % m.filters.size()];
        out.push_back(static_cast<std::uint8_t>(f));
        for (std::size_t i = 0; i < n; ++i) {
            const int a = i >= step ? row[i - step] : 0, b = above[i], c = i >= step ? above[i - step] : 0;
            const int predicted = f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : f == 4 ? paeth(a, b, c) : 0;
            out.push_back(static_cast<std::uint8_t>(row[i] - predicted));
        }
    }
    return out;
}

// `rows` (filter byte first, `row_size` each) deflated, with a full flush every
// `flush_every` rows.
Bytes deflated(const Bytes& rows, std::size_t row_size, std::uint32_t flush_every) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 6), Z_OK);
    Bytes out(deflateBound(&z, static_cast<uLong>(rows.size())) + 64 * (rows.size() / row_size + 1));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const std::size_t height = rows.size() / row_size;
    for (std::size_t y = 0; y < height; ++y) {
        z.next_in = const_cast<Bytef*>(rows.data() + y * row_size);
        z.avail_in = static_cast<uInt>(row_size);
        const bool last = y + 1 == height;
        const int flush = last ? Z_FINISH : flush_every && (y + 1) % flush_every == 0 ? Z_FULL_FLUSH : Z_NO_FLUSH;
        EXPECT_NE(deflate(&z, flush), Z_STREAM_ERROR);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

// A PNG around an already deflated stream, split into IDAT chunks as `m` says.
Bytes png_around(const Bytes& stream, std::uint32_t width, std::uint32_t height, int colour_type, const Making& m) {
    Bytes png(std::begin(png_signature), std::end(png_signature));
    Bytes ihdr = concat(be32(width), be32(height));
    append(ihdr, Bytes{8, static_cast<std::uint8_t>(colour_type), 0, 0, 0});
    append_png_chunk(png, "IHDR", ihdr);
    if (m.trns) append_png_chunk(png, "tRNS", *m.trns);
    std::size_t at = 0;
    for (std::size_t k = 0; at < stream.size(); ++k) {
        const std::size_t n = std::min(m.idat_sizes[k % m.idat_sizes.size()], stream.size() - at);
        append_png_chunk(png, "IDAT", std::span(stream).subspan(at, n));
        at += n;
    }
    append_png_chunk(png, "IEND", {});
    return png;
}

Bytes made_png(const Bytes& samples, std::uint32_t width, std::uint32_t height, int colour_type, const Making& m) {
    const unsigned step = channels_of(colour_type);
    const Bytes rows = filtered(samples, width, height, step, m);
    return png_around(deflated(rows, std::size_t{width} * step + 1, m.flush_every), width, height, colour_type, m);
}

// Samples of a photo-like picture with every alpha opaque.
Bytes samples_for(std::uint32_t width, std::uint32_t height, int colour_type, unsigned seed) {
    const PixelLayout layout{colour_type == 0 ? Channels::Grey : colour_type == 2 ? Channels::Rgb
                             : colour_type == 4 ? Channels::GreyAlpha : Channels::Rgba, 8};
    return pattern(width, height, layout, seed).pixels;
}

std::size_t first_idat(const Bytes& png) {
    PngChunkCursor cursor(png);
    while (const auto chunk = cursor.next()) {
        if (chunk->is("IDAT")) return chunk->offset;
    }
    return 0;
}

// Every row of `rows` read in bands of `band`; the failure where one came.
struct Read {
    std::optional<ConversionError> failure;
    Bytes pixels;
};
Read read_all(RowSource& rows, std::uint32_t band = 5) {
    Read r;
    Bytes part;
    for (std::uint32_t y = 0; y < rows.height();) {
        const std::uint32_t n = std::min(band, rows.height() - y);
        part.assign(rows.row_bytes() * n, 0);
        if (const auto f = rows.read(part.data(), n)) {
            r.failure = f->error;
            return r;
        }
        append(r.pixels, part);
        y += n;
    }
    return r;
}

Read decoded(const Bytes& png, PngRowReader reader) {
    auto made = png_rows(png, RowLimits{}, reader);
    if (auto* f = std::get_if<ConversionFailure>(&made)) return Read{f->error, {}};
    return read_all(*std::get<std::unique_ptr<RowSource>>(made));
}

// `strips`: kept none, the encoding pass reads the strips again (apart, from the own
// reader's kept starts, or from the top, from libpng's); kept all, the rows are read once.
Bytes jpeg_of(const Bytes& png, PngRowReader reader, const JpegStrips& strips) {
    auto made = png_rows(png, RowLimits{}, reader);
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<RowSource>>(made));
    if (!std::holds_alternative<std::unique_ptr<RowSource>>(made)) return {};
    Bytes out;
    const auto failure = encode_jpeg(*std::get<std::unique_ptr<RowSource>>(made), {},
                                     [&](std::span<const std::uint8_t> b) { return append(out, b), true; }, {}, strips);
    EXPECT_FALSE(failure.has_value());
    return out;
}

struct RowsCase {
    std::string name;
    std::uint32_t width, height;
    int colour_type;
    Making making;
};

void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }

class OwnPngRows : public testing::TestWithParam<RowsCase> {};

// libpng's rows, read by libpng without transforms, are the own reader's rows; through
// the decoder for a JPEG both readers give the same rows, the strips read again from
// their kept starts give them once more, and the JPEG is the same byte for byte.
TEST_P(OwnPngRows, AreLibpngsRowsReadOnceOrAgainStripByStrip) {
    const RowsCase& c = GetParam();
    const unsigned step = channels_of(c.colour_type);
    const Bytes samples = samples_for(c.width, c.height, c.colour_type, 3);
    const Bytes png = made_png(samples, c.width, c.height, c.colour_type, c.making);

    const auto reference = libpng_read(png);
    ASSERT_TRUE(reference.has_value());
    ASSERT_EQ(reference->samples, samples) << "the test's own PNG does not hold its samples";
    SpanSource bytes(png);
    auto own = PngRowInflater::start(std::make_shared<SharedSource>(bytes), first_idat(png), std::size_t{c.width} * step,
                                     step, c.height);
    ASSERT_NE(own, nullptr);
    Bytes inflated;
    for (std::uint32_t y = 0; y < c.height; ++y) {
        const std::uint8_t* row = own->next_row();
        ASSERT_NE(row, nullptr) << "row " << y;
        append(inflated, std::span(row, std::size_t{c.width} * step));
    }
    EXPECT_EQ(own->next_row(), nullptr) << "a row past the last";
    EXPECT_EQ(inflated, samples);

    const Read by_libpng = decoded(png, PngRowReader::Libpng);
    const Read by_own = decoded(png, PngRowReader::Own);
    ASSERT_FALSE(by_libpng.failure.has_value());
    ASSERT_FALSE(by_own.failure.has_value());
    EXPECT_EQ(by_own.pixels, by_libpng.pixels);

    // Strips of 1 row keep a start only every few strips (16 MiB of starts at most).
    for (const std::uint32_t strip_rows : {1U, 8U, 64U}) {
        auto made = png_rows(png, RowLimits{}, PngRowReader::Own);
        RowSource& rows = *std::get<std::unique_ptr<RowSource>>(made);
        ASSERT_TRUE(rows.keep_strip_starts(strip_rows));
        EXPECT_EQ(rows.strip(0, 1), nullptr) << "a strip before the first read reached its end";
        ASSERT_EQ(read_all(rows, 7).pixels, by_libpng.pixels);
        const std::size_t row_bytes = rows.row_bytes();
        // The last strip first, then the others: each stands on its own.
        const std::uint32_t strips = (c.height + strip_rows - 1) / strip_rows;
        for (std::uint32_t i = 0; i < strips; ++i) {
            const std::uint32_t k = (i + strips - 1) % strips;
            const std::uint32_t first = k * strip_rows, count = std::min(strip_rows, c.height - first);
            auto strip = rows.strip(first, count);
            ASSERT_NE(strip, nullptr) << "strip " << k;
            ASSERT_EQ(strip->height(), count);
            const Read again = read_all(*strip, 3);
            ASSERT_FALSE(again.failure.has_value()) << "strip " << k;
            ASSERT_TRUE(std::equal(again.pixels.begin(), again.pixels.end(),
                                   by_libpng.pixels.begin() + static_cast<std::ptrdiff_t>(first * row_bytes)))
                << strip_rows << "-row strip " << k;
            if (k == 0) {
                ASSERT_EQ(strip->restart(), std::nullopt);
                EXPECT_EQ(read_all(*strip, 2).pixels, again.pixels) << "restarted strip";
            }
        }
        if (strip_rows > 1) {
            EXPECT_EQ(rows.strip(1, 1), nullptr) << "a strip that does not start a strip";
        }
    }

    const Bytes read_once = jpeg_of(png, PngRowReader::Own, JpegStrips{});
    EXPECT_EQ(jpeg_of(png, PngRowReader::Own, JpegStrips{0}), read_once);
    EXPECT_EQ(jpeg_of(png, PngRowReader::Libpng, JpegStrips{0}), read_once);
}

Making filters(std::vector<int> f) {
    Making m;
    m.filters = std::move(f);
    return m;
}
Making chunks(std::vector<std::size_t> sizes, std::uint32_t flush_every = 0) {
    Making m;
    m.filters = {0, 1, 2, 3, 4};
    m.idat_sizes = std::move(sizes);
    m.flush_every = flush_every;
    return m;
}

INSTANTIATE_TEST_SUITE_P(
    Pngs, OwnPngRows,
    testing::Values(RowsCase{"FilterNone", 37, 70, 2, filters({0})}, RowsCase{"FilterSub", 37, 70, 2, filters({1})},
                    RowsCase{"FilterUp", 37, 70, 2, filters({2})}, RowsCase{"FilterAverage", 37, 70, 2, filters({3})},
                    RowsCase{"FilterPaeth", 37, 70, 2, filters({4})},
                    RowsCase{"GreyEveryFilter", 41, 66, 0, filters({4, 3, 2, 1, 0})},
                    RowsCase{"GreyAlphaEveryFilter", 19, 67, 4, filters({1, 4, 0, 3, 2})},
                    RowsCase{"RgbaEveryFilter", 23, 68, 6, filters({3, 0, 4, 2, 1})},
                    RowsCase{"OneRow", 97, 1, 2, filters({4})}, RowsCase{"OneColumn", 1, 150, 6, filters({1, 4, 3})},
                    RowsCase{"OnePixel", 1, 1, 0, filters({3})},
                    RowsCase{"OneByteIdatChunks", 13, 70, 2, chunks({1})},
                    RowsCase{"OddIdatChunksStripStartsInsideThem", 29, 150, 2, chunks({1, 7, 2, 1000, 3, 8191})},
                    RowsCase{"ChunksLargerThanLibpngsPieces", 301, 90, 6, chunks({8193, 20000, 1})},
                    RowsCase{"FullFlushesOfItsOwn", 31, 200, 2, chunks({333}, 5)},
                    RowsCase{"ManyStripsLastOneShort", 45, 64 * 4 + 9, 0, chunks({4096}, 64)}),
    [](const testing::TestParamInfo<RowsCase>& info) { return info.param.name; });

// Damaged and odd files: both readers fail or succeed alike, with the same rows. The
// CRCs are right, as the walk before decoding demands; only the contents are wrong.
TEST(OwnPngRows, FailWhereLibpngFailsAndNeverReadPastTheData) {
    const std::uint32_t width = 23, height = 150;
    Making m = chunks({97});
    const Bytes samples = samples_for(width, height, 2, 5);
    const std::size_t row_size = width * 3 + 1;
    const Bytes rows = filtered(samples, width, height, 3, m);
    const Bytes stream = deflated(rows, row_size, 0);

    std::vector<std::pair<std::string, Bytes>> files;
    for (std::size_t at = 2; at < stream.size(); at += stream.size() / 37 + 1) {
        Bytes damaged = stream;
        damaged[at] ^= 0x5A;
        files.emplace_back("byte " + std::to_string(at) + " changed", png_around(damaged, width, height, 2, m));
    }
    for (const std::size_t cut : {1, 3, 4, 5, 9, 200}) {
        files.emplace_back("stream without its last " + std::to_string(cut) + " bytes",
                           png_around(cut_to(stream, stream.size() - cut), width, height, 2, m));
    }
    Bytes bad_adler = stream;
    bad_adler.back() ^= 1;
    files.emplace_back("wrong Adler-32", png_around(bad_adler, width, height, 2, m));
    Making one_chunk = m;
    one_chunk.idat_sizes = {1 << 20};
    files.emplace_back("wrong Adler-32 in the chunk of the last row", png_around(bad_adler, width, height, 2, one_chunk));
    files.emplace_back("data after the stream's end", png_around(concat(stream, Bytes(50, 0x33)), width, height, 2, m));
    files.emplace_back("a second stream after the end", png_around(concat(stream, stream), width, height, 2, m));
    files.emplace_back("rows missing", png_around(deflated(cut_to(rows, rows.size() - row_size), row_size, 0), width, height, 2, m));
    files.emplace_back("a row too many", png_around(deflated(concat(rows, Bytes(row_size, 0)), row_size, 0), width, height, 2, m));
    files.emplace_back("a row more than a picture's worth too many",
                       png_around(deflated(concat(rows, Bytes(rows.size() * 2, 7)), row_size, 0), width, height, 2, m));
    Bytes bad_filter = rows;
    bad_filter[row_size * 3] = 5;
    files.emplace_back("filter type 5", png_around(deflated(bad_filter, row_size, 0), width, height, 2, m));
    files.emplace_back("no image data", png_around({}, width, height, 2, m));

    // Another chunk between IDAT chunks, and IDAT chunks of no data.
    const Bytes whole = png_around(stream, width, height, 2, m);
    const std::size_t third = [&] {
        PngChunkCursor cursor(whole);
        int idats = 0;
        while (const auto c = cursor.next()) {
            if (c->is("IDAT") && ++idats == 3) return c->offset;
        }
        return std::size_t{0};
    }();
    ASSERT_GT(third, 0U);
    Bytes text, empty;
    append_png_chunk(text, "tEXt", bytes_of(std::string_view{"Comment\0between", 15}));
    append_png_chunk(empty, "IDAT", {});
    const auto inserted = [&](const Bytes& chunk) {
        Bytes b(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(third));
        append(b, chunk);
        append(b, std::span(whole).subspan(third));
        return b;
    };
    files.emplace_back("a tEXt chunk between IDAT chunks", inserted(text));
    files.emplace_back("an empty IDAT chunk", inserted(concat(empty, empty)));
    // The last IDAT chunk claims more bytes than the file has.
    Bytes long_last = cut_to(whole, whole.size() - 12);
    long_last.resize(long_last.size() - 4);
    files.emplace_back("the last IDAT chunk cut short", long_last);

    bool some_fail = false, some_pass = false;
    for (const auto& [name, png] : files) {
        const Read by_libpng = decoded(png, PngRowReader::Libpng);
        const Read by_own = decoded(png, PngRowReader::Own);
        EXPECT_EQ(by_own.failure, by_libpng.failure) << name;
        if (!by_own.failure && !by_libpng.failure) {
            EXPECT_EQ(by_own.pixels, by_libpng.pixels) << name;
        }
        (by_libpng.failure ? some_fail : some_pass) = true;
    }
    EXPECT_TRUE(some_fail && some_pass);

    // After the last row libpng inflates on to the stream's end however far that is; the
    // own reader gives up after the picture's size and 64 MiB more.
    const Bytes long_tail = png_around(deflated(concat(rows, Bytes(std::size_t{65} << 20, 0)), row_size, 0), width, height, 2, m);
    EXPECT_EQ(decoded(long_tail, PngRowReader::Libpng).failure, std::nullopt);
    EXPECT_EQ(decoded(long_tail, PngRowReader::Own).failure, ConversionError::DecodeFailed);
}

// What a JPEG cannot hold stops the rows at the first pixel that is not opaque, with the
// reason, in both readers; a colour key is compared by its low byte, as libpng does.
TEST(OwnPngRows, RefuseTransparencyAsLibpngDoes) {
    const std::uint32_t width = 9, height = 80;
    struct Case {
        std::string name;
        int colour_type;
        std::optional<Bytes> trns;
        std::size_t transparent_at;  // a sample set to 0 (the alpha, or the pixel the key matches); npos: none
        std::optional<ConversionError> expected;
    };
    const std::size_t none = std::string::npos;
    const std::vector<Case> cases = {
        {"RgbaOnePixelTransparent", 6, {}, (70 * width + 4) * 4 + 3, ConversionError::JpegCannotHoldTransparency},
        {"GreyAlphaOnePixelHalf", 4, {}, (3 * width + 8) * 2 + 1, ConversionError::JpegCannotHoldTransparency},
        {"RgbKeyUnused", 2, Bytes{0, 1, 0, 2, 0, 3}, none, std::nullopt},
        {"RgbKeyOnePixel", 2, Bytes{0, 0, 0, 0, 0, 0}, (66 * width + 2) * 3, ConversionError::JpegCannotHoldTransparency},
        {"RgbKeyHighByteIgnored", 2, Bytes{1, 0, 1, 0, 1, 0}, (10 * width) * 3, ConversionError::JpegCannotHoldTransparency},
        {"GreyKeyOnePixel", 0, Bytes{0, 0}, 79 * width + 8, ConversionError::JpegCannotHoldTransparency},
        {"GreyKeyUnused", 0, Bytes{0, 0}, none, std::nullopt},
    };
    for (const Case& c : cases) {
        Bytes samples = samples_for(width, height, c.colour_type, 9);
        // The pattern never reaches 0 or 255 exactly; a keyed pixel is made all zeros.
        for (auto& s : samples) s = std::clamp<std::uint8_t>(s, 1, 255);
        if (c.colour_type == 4 || c.colour_type == 6) {
            for (std::size_t i = channels_of(c.colour_type) - 1; i < samples.size(); i += channels_of(c.colour_type)) samples[i] = 0xFF;
        }
        if (c.transparent_at != none) {
            const unsigned n = c.colour_type == 2 ? 3 : 1;
            std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(c.transparent_at), n, c.colour_type == 6 || c.colour_type == 4 ? 0x80 : 0);
        }
        Making m = chunks({77});
        m.trns = c.trns;
        const Bytes png = made_png(samples, width, height, c.colour_type, m);
        const Read by_libpng = decoded(png, PngRowReader::Libpng);
        const Read by_own = decoded(png, PngRowReader::Own);
        EXPECT_EQ(by_libpng.failure, c.expected) << c.name;
        EXPECT_EQ(by_own.failure, c.expected) << c.name;
        if (!c.expected) {
            EXPECT_EQ(by_own.pixels, by_libpng.pixels) << c.name;
        }
    }

    // The first row is transparent and the one IDAT chunk runs into IEND: libpng tells of
    // the transparency before it reads past the chunk's end, and so must the own reader.
    Bytes samples = samples_for(width, height, 4, 2);
    for (std::size_t i = 1; i < samples.size(); i += 2) samples[i] = 0xFF;
    samples[1] = 0;
    const Bytes png = made_png(samples, width, height, 4, Making{});
    const std::size_t iend = png.size() - 12;
    Bytes runs_on(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(iend - 6));
    append(runs_on, std::span(png).subspan(iend));
    EXPECT_EQ(decoded(runs_on, PngRowReader::Libpng).failure, ConversionError::JpegCannotHoldTransparency);
    EXPECT_EQ(decoded(runs_on, PngRowReader::Own).failure, ConversionError::JpegCannotHoldTransparency);
}

}  // namespace
}  // namespace korvane::test
