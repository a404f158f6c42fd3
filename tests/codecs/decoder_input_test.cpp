// Every decoder reads its file a piece at a time from a ByteSource: the rows are those it
// gives from bytes held whole, no read asks for the whole file, and a source that stops
// giving bytes part-way fails the picture with a reason instead of a crash.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "core/codecs/decoders.hpp"
#include "core/codecs/stored_rows.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/codecs/reference_codecs.hpp"
#include "tests/support/picture_files.hpp"

namespace korvane::test {
namespace {

// A file's bytes as a source that notes the largest piece asked for and refuses every
// read that reaches past `readable` (as a file cut short, or a failing disk, would).
class RecordingSource final : public ByteSource {
public:
    // A source with the default `readable` never cuts anything off. The bytes are kept by
    // reference, so the file must outlive the source.
    explicit RecordingSource(const Bytes& bytes, std::uint64_t readable = UINT64_MAX)
        : bytes_(bytes), readable_(readable) {}
    // Gives the full size even when `readable` is smaller, so a decoder learns of the cut only
    // when a read fails.
    std::uint64_t size() const override { return bytes_.size(); }
    std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::size_t length) override {
        const std::lock_guard lock(mutex_);
        // Noted before the range check, so a request that is then refused counts towards the
        // largest piece too.
        largest_ = std::max(largest_, length);
        // The order of the tests matters: `offset` is known to be within the file before it is
        // subtracted, so the difference cannot wrap, and the sum is formed only once it is known
        // to be no more than the size. A read that crosses the limit is refused whole, never
        // shortened.
        if (offset > bytes_.size() || length > bytes_.size() - offset || offset + length > readable_) return std::nullopt;
        const auto from = bytes_.begin() + static_cast<std::ptrdiff_t>(offset);
        return std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(length));
    }
    std::size_t largest() const { return largest_; }

private:
    const Bytes& bytes_;
    std::uint64_t readable_;
    std::size_t largest_ = 0;
    // Guards `largest_` should a decoder read from more than one thread at a time.
    std::mutex mutex_;
};

using FromSource = std::function<RowSourceResult(ByteSource&)>;
using FromBytes = std::function<RowSourceResult(std::span<const std::uint8_t>)>;

// One format: how to make its file, and the same decoder opened once on a source and once on bytes
// held whole, so that the two can be compared.
struct InputCase {
    std::string name;
    std::function<Bytes()> file;
    FromSource from_source;
    FromBytes from_bytes;
    // 131072 bytes unless a case sets its own limit. The file must be more than twice this size.
    std::size_t largest_piece = std::size_t{128} << 10;  // what one read may ask for
};

// GoogleTest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

// Every row, a few at a time; nullopt at the first failure.
std::optional<Bytes> every_row(RowSourceResult made) {
    // A decoder that refused the file gives the other alternative of the variant, which counts as
    // a failure just as a bad row does.
    auto* rows = std::get_if<std::unique_ptr<RowSource>>(&made);
    if (!rows) return std::nullopt;
    Bytes out((*rows)->row_bytes() * (*rows)->height());
    for (std::uint32_t y = 0; y < (*rows)->height();) {
        // Seven divides neither the heights used here nor a strip of 16 rows, so reads straddle
        // strips and the last one is short: 400 rows are 57 reads of 7 and one of 1.
        const std::uint32_t n = std::min<std::uint32_t>(7, (*rows)->height() - y);
        // `read` returns a value only when it failed; nullopt means the rows were delivered.
        if ((*rows)->read(out.data() + y * (*rows)->row_bytes(), n)) return std::nullopt;
        y += n;
    }
    return out;
}

// Pictures of noise, so that no format makes them small: every file is far larger than
// the pieces a decoder reads.
constexpr std::uint32_t side = 400;

// A grey 8-bit picture one row high has one byte per pixel, so its pixels are exactly `count`
// bytes, which callers use as samples or palette indices.
Bytes noise_samples(std::size_t count) { return noise(static_cast<std::uint32_t>(count), 1, {Channels::Grey, 8}, 5).pixels; }

// Files are made by lambdas, so listing the cases at registration builds none of them; each test
// makes its own.
std::vector<InputCase> input_cases() {
    // Captured by value below, since the lambdas run after this function has returned.
    const RowLimits limits{};
    return {
        {"Jpeg", [] { return libjpeg_file(noise(side, side, {Channels::Rgb, 8}), 100, false, false); },
         [limits](ByteSource& s) { return jpeg_rows(s, limits); },
         [limits](std::span<const std::uint8_t> b) { return jpeg_rows(b, limits); }},
        {"ProgressiveJpeg", [] { return libjpeg_file(noise(side, side, {Channels::Rgb, 8}), 100, false, true); },
         [limits](ByteSource& s) { return jpeg_rows(s, limits); },
         [limits](std::span<const std::uint8_t> b) { return jpeg_rows(b, limits); }},
        {"PngOwnReader",
         [] {
             PngRecipe r;
             r.width = r.height = side;
             r.samples = noise_samples(std::size_t{side} * side * 3);
             return libpng_file(r);
         },
         [limits](ByteSource& s) { return png_rows(s, limits); },
         [limits](std::span<const std::uint8_t> b) { return png_rows(b, limits); }},
        {"PngInterlacedByLibpng",
         [] {
             PngRecipe r;
             r.width = r.height = side;
             r.interlaced = true;
             r.samples = noise_samples(std::size_t{side} * side * 3);
             return libpng_file(r);
         },
         [limits](ByteSource& s) { return png_rows(s, limits); },
         [limits](std::span<const std::uint8_t> b) { return png_rows(b, limits); }},
        {"Tiff",
         [] {
             TiffRecipe r;
             r.width = r.height = side;
             // A strip holds 16 * 400 * 3 = 19200 bytes of samples, well below the limit for one
             // read.
             r.rows_per_strip = 16;
             r.samples = sample_values(std::size_t{side} * side * 3, 8, 3);
             return libtiff_file(r);
         },
         [](ByteSource& s) { return tiff_rows(s); }, [](std::span<const std::uint8_t> b) { return tiff_rows(b); }},
        // A band of 256 rows at a time.
        {"Bmp",
         [] {
             BmpRecipe r;
             r.width = static_cast<std::int32_t>(side);
             // Four times as high as wide because the allowed piece is larger here: 256 * 400 * 3
             // = 307200 bytes. The 1600 rows hold 1920000 bytes, where 400 rows would hold 480000
             // and miss the required double.
             r.height = static_cast<std::int32_t>(4 * side);
             r.data = noise_samples(std::size_t{side} * side * 12);
             return bmp_bytes(r);
         },
         [](ByteSource& s) { return bmp_rows(s); }, [](std::span<const std::uint8_t> b) { return bmp_rows(b); },
         std::size_t{256} * side * 3},
        {"BmpRunLengths",
         [] {
             BmpRecipe r;
             // 800 by 800, as one byte per pixel at 400 by 400 would give about 164000 bytes, less
             // than twice the allowed piece.
             r.width = r.height = static_cast<std::int32_t>(2 * side);
             r.bpp = 8;
             r.compression = 1;
             // The factor is odd, so all 256 products stay distinct after the mask to 24 bits, and
             // a wrong index shows up as a wrong colour.
             for (std::uint32_t i = 0; i < 256; ++i) r.palette.push_back(i * 0x010203U & 0xFFFFFF);
             const std::uint32_t w = 2 * side;
             const Bytes values = noise_samples(std::size_t{w} * w);
             // Each row as literal runs of 100 indices, then the end of the row.
             for (std::uint32_t y = 0; y < w; ++y) {
                 for (std::uint32_t x = 0; x < w; x += 100) {
                     // A zero and then a count of 3 or more starts a literal run. Such runs are
                     // padded to an even length; 100 is even, so no padding byte is needed, and 8
                     // runs fill a row of 800.
                     r.data.insert(r.data.end(), {0, 100});
                     r.data.insert(r.data.end(), values.begin() + y * w + x, values.begin() + y * w + x + 100);
                 }
                 r.data.insert(r.data.end(), {0, 0});
             }
             // Zero and one mark the end of the bitmap.
             r.data.insert(r.data.end(), {0, 1});
             return bmp_bytes(r);
         },
         [](ByteSource& s) { return bmp_rows(s); }, [](std::span<const std::uint8_t> b) { return bmp_rows(b); }},
        {"LosslessWebp",
         [] { return libwebp_file(side, side, noise_samples(std::size_t{side} * side * 3), false, true); },
         [](ByteSource& s) { return webp_rows(s); }, [](std::span<const std::uint8_t> b) { return webp_rows(b); }},
        {"Gif",
         [] {
             std::vector<std::uint32_t> colours;
             for (std::uint32_t i = 0; i < 256; ++i) colours.push_back(i * 0x030507U & 0xFFFFFF);
             // Doubled for the same reason as the run-length BMP: 640000 indices instead of
             // 160000.
             const int w = 2 * static_cast<int>(side);
             const Bytes values = noise_samples(std::size_t(w) * std::size_t(w));
             GifFrame frame{0, 0, w, w, false, {}, values};
             return giflib_file(w, w, colours, {frame});
         },
         [](ByteSource& s) { return gif_rows(s); }, [](std::span<const std::uint8_t> b) { return gif_rows(b); }},
    };
}

class DecoderInput : public testing::TestWithParam<InputCase> {};

TEST_P(DecoderInput, ReadsItsFileInPiecesAndGivesTheRowsOfTheWholeBytes) {
    const InputCase& c = GetParam();
    const Bytes file = c.file();
    ASSERT_GT(file.size(), 2 * c.largest_piece) << "the test's own file is too small to tell";
    const auto whole = every_row(c.from_bytes(file));
    ASSERT_TRUE(whole.has_value());

    RecordingSource source(file);
    auto made = c.from_source(source);
    // Checked first because `std::get` would throw if the decoder had refused the file.
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<RowSource>>(made));
    RowSource& rows = *std::get<std::unique_ptr<RowSource>>(made);
    Bytes read(rows.row_bytes() * rows.height());
    // All rows in one call, while `every_row` took seven at a time, so the result must not depend
    // on how the reads are divided either.
    ASSERT_EQ(rows.read(read.data(), rows.height()), std::nullopt);
    EXPECT_TRUE(read == *whole) << "other rows than from the whole bytes";
    // Read again from the top, as an encoder's second pass does.
    ASSERT_EQ(rows.restart(), std::nullopt);
    ASSERT_EQ(rows.read(read.data(), rows.height()), std::nullopt);
    EXPECT_TRUE(read == *whole) << "other rows when read again";
    // Covers opening the file and both passes, as the source keeps its maximum throughout.
    EXPECT_LE(source.largest(), c.largest_piece);
}

TEST_P(DecoderInput, ASourceThatStopsPartWayFailsThePicture) {
    const InputCase& c = GetParam();
    const Bytes file = c.file();
    // Nothing at all, only the first bytes, half the file, and all but the last 20 bytes. In the
    // last case the whole piece that reaches into those 20 bytes is refused, not just its end.
    for (const std::uint64_t readable : {std::uint64_t{0}, std::uint64_t{40}, file.size() / 2, file.size() - 20}) {
        SCOPED_TRACE(testing::Message() << readable << " of " << file.size() << " bytes readable");
        RecordingSource source(file, readable);
        // The failure may come when the decoder is opened or at a later row; `every_row` turns
        // both into nullopt.
        EXPECT_FALSE(every_row(c.from_source(source)).has_value());
    }
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, DecoderInput, testing::ValuesIn(input_cases()),
                         [](const testing::TestParamInfo<InputCase>& info) { return info.param.name; });

}  // namespace
}  // namespace korvane::test
