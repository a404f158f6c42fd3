// The engine's own deflate of literals and runs against zlib's inflate, which checks every
// code, length and distance: the bytes come back exactly, alone and as pieces joined
// into one stream, and the stream is about as small as zlib's run-length strategy makes it.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/codecs/png_band.hpp"
#include "core/codecs/run_deflate.hpp"
#include "tests/support/bytes.hpp"

namespace korvane::test {
namespace {

// `stream` inflated as raw deflate; nullopt where zlib refuses it or it does not end.
std::optional<Bytes> inflated(const Bytes& stream, std::size_t expected) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    Bytes out(expected + 16);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    out.resize(z.total_out);
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    return out;
}

std::size_t zlib_runs_size(const Bytes& data) {
    z_stream z{};
    deflateInit2(&z, 3, Z_DEFLATED, -15, 8, Z_RLE);
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    const std::size_t size = z.total_out;
    deflateEnd(&z);
    return size;
}

struct Data {
    std::string name;
    Bytes bytes;
};

void PrintTo(const Data& d, std::ostream* os) { *os << d.name; }

Bytes repeated(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

// Runs of every length from 1 to 600 of alternating values: every length code, its
// extra bits, and runs longer than one code can say.
Bytes runs_of_every_length() {
    Bytes b;
    for (std::size_t length = 1; length <= 600; ++length) b.insert(b.end(), length, static_cast<std::uint8_t>(length % 7));
    return b;
}

// What a photo's filtered rows look like: small values around zero, now and then flat.
Bytes photo_like(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> spread(0.0, 6.0);
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = (i / 5000) % 9 == 4 ? 0 : static_cast<std::uint8_t>(static_cast<int>(spread(random)));
    }
    return b;
}

Bytes noise_bytes(std::size_t n) {
    std::mt19937 random(11);
    Bytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(random());
    return b;
}

// One symbol far more frequent than the rest: Huffman's lengths would run past 15 bits.
Bytes skewed(std::size_t n) {
    Bytes b(n, 0x20);
    std::size_t at = 0;
    for (int symbol = 0; symbol < 256 && at < n; ++symbol) {
        // Counts growing like Fibonacci's make the deepest tree.
        for (int k = 0; k < 1 + symbol % 3; ++k, at += 17) {
            if (at < n) b[at] = static_cast<std::uint8_t>(symbol);
        }
    }
    std::mt19937 random(5);
    for (std::size_t i = 0; i < n; i += 1 + random() % 4000) b[i] = static_cast<std::uint8_t>(random());
    return b;
}

class RunDeflate : public testing::TestWithParam<Data> {};

TEST_P(RunDeflate, InflatesExactlyAloneAndAsPiecesOfOneStream) {
    const Bytes& data = GetParam().bytes;
    Bytes alone;
    run_deflate(data, true, alone);
    const auto back = inflated(alone, data.size());
    ASSERT_TRUE(back.has_value()) << "zlib refused the stream";
    EXPECT_TRUE(*back == data);

    // Pieces of any size, each made on its own, joined: one stream, as the PNG's bands.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{259}, std::size_t{70000}}) {
        SCOPED_TRACE(piece);
        Bytes joined;
        for (std::size_t at = 0; at < data.size() || at == 0; at += piece) {
            const std::size_t end = std::min(data.size(), at + piece);
            Bytes part;
            run_deflate(std::span(data).subspan(at, end - at), end == data.size(), part);
            joined.insert(joined.end(), part.begin(), part.end());
            if (end == data.size()) break;
            if (piece < 100 && at > 3000) {  // short pieces: enough of them
                Bytes rest;
                run_deflate(std::span(data).subspan(end), true, rest);
                joined.insert(joined.end(), rest.begin(), rest.end());
                break;
            }
        }
        const auto whole = inflated(joined, data.size());
        ASSERT_TRUE(whole.has_value()) << "zlib refused the joined stream";
        EXPECT_TRUE(*whole == data);
    }
}

TEST_P(RunDeflate, IsAboutAsSmallAsZlibsRunLengthStrategy) {
    const Bytes& data = GetParam().bytes;
    Bytes made;
    run_deflate(data, true, made);
    EXPECT_LE(static_cast<double>(made.size()), 1.03 * static_cast<double>(zlib_runs_size(data)) + 256);
}

// The check a band's piece passes before the PNG is written from it: what does not give
// back the rows exactly, to their end and no further, is refused.
TEST(BandCheck, TakesOnlyAPieceThatInflatesToTheRowsExactly) {
    const Bytes data = photo_like(200'000, 3);
    Bytes last, going_on;
    run_deflate(data, true, last);
    run_deflate(data, false, going_on);
    Bytes flipped = last;
    flipped[flipped.size() / 2] ^= 0x10;
    const Bytes cut(last.begin(), last.end() - 40);
    Bytes other = data;
    other[123] ^= 1;
    const Bytes shorter(data.begin(), data.end() - 1);
    struct Row {
        const char* name;
        const Bytes& piece;
        const Bytes& expected;
        bool last, taken;
    };
    const Row rows[] = {
        {"the final piece", last, data, true, true},
        {"a piece the stream goes on after", going_on, data, false, true},
        {"a final piece taken for one that goes on", last, data, false, false},
        {"a piece that goes on taken for the final one", going_on, data, true, false},
        {"a bit flipped", flipped, data, true, false},
        {"cut short", cut, data, true, false},
        {"other rows", last, other, true, false},
        {"rows one byte fewer", last, shorter, true, false},
    };
    Inflater check;
    std::vector<std::uint8_t> scratch;
    for (const Row& row : rows) {
        EXPECT_EQ(check.inflates_to(row.piece, row.expected, row.last, scratch), row.taken) << row.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RunDeflate,
    testing::Values(Data{"Empty", {}}, Data{"OneByte", {0x42}}, Data{"TwoEqual", repeated(2, 9)},
                    Data{"ThreeEqual", repeated(3, 9)}, Data{"FourEqual", repeated(4, 0)},
                    Data{"Run258", repeated(259, 1)}, Data{"Run259", repeated(260, 1)},
                    Data{"LongFlat", repeated(3'000'000, 0)}, Data{"RunsOfEveryLength", runs_of_every_length()},
                    Data{"PhotoLike", photo_like(1'500'000, 3)}, Data{"Noise", noise_bytes(600'000)},
                    Data{"Skewed", skewed(900'000)}),
    [](const testing::TestParamInfo<Data>& info) { return info.param.name; });

}  // namespace
}  // namespace korvane::test
