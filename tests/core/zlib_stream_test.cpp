// Inflating with a bound and deflating, as the engine does for PNG's compressed chunks.

#include <gtest/gtest.h>

#include "core/formats/zlib_stream.hpp"
#include "tests/support/bytes.hpp"

namespace korvane::test {
namespace {

// The fixed seed gives the same bytes on each run, so a failure can be repeated.
Bytes text_of(std::size_t size) {
    Bytes b(size);
    std::uint32_t x = 12345;
    for (auto& c : b) {
        x = x * 1103515245U + 12345U;
        // The top byte is taken because the low bits of such a generator repeat quickly: the
        // lowest byte has a period of 256, which deflate would pack well.
        c = static_cast<std::uint8_t>(x >> 24);  // barely compressible
    }
    return b;
}

Bytes with_bit_flipped(Bytes b, std::size_t at) {
    b.at(at) = static_cast<std::uint8_t>(b.at(at) ^ 1);
    return b;
}

TEST(ZlibStream, RoundTripsUpToExactlyTheBound) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{300000}}) {
        const Bytes data = text_of(size);
        const Bytes packed = deflate_bytes(data);
        ASSERT_EQ(packed.at(0) & 0x0F, 8) << "a zlib header (deflate)";
        const auto back = inflate_bounded(packed, size);
        ASSERT_TRUE(std::holds_alternative<Bytes>(back)) << size;
        EXPECT_EQ(std::get<Bytes>(back), data);
        // A size of 0 has no smaller bound, as size - 1 would wrap round to the greatest size_t.
        // For the others, one byte too few must give an error and not shortened data.
        if (size > 0) {
            const auto over = inflate_bounded(packed, size - 1);
            ASSERT_TRUE(std::holds_alternative<InflateError>(over)) << size;
            EXPECT_EQ(std::get<InflateError>(over), InflateError::TooLarge);
        }
    }
}

TEST(ZlibStream, ABombStopsAtTheBound) {
    // 32 MiB of zeros in about 32 KiB: inflating must stop after 256 KiB.
    const Bytes packed = deflate_bytes(Bytes(std::size_t{32} << 20, 0));
    // Makes sure that the input really is a bomb: small itself, yet 128 times the bound once
    // inflated.
    ASSERT_LT(packed.size(), std::size_t{64} << 10);
    const auto result = inflate_bounded(packed, std::size_t{256} << 10);
    ASSERT_TRUE(std::holds_alternative<InflateError>(result));
    EXPECT_EQ(std::get<InflateError>(result), InflateError::TooLarge);
}

TEST(ZlibStream, BrokenStreamsAreDamaged) {
    const Bytes data = text_of(10000);
    const Bytes packed = deflate_bytes(data);
    // The last byte belongs to the Adler-32 sum, so the data inflates in full and only the sum
    // disagrees.
    const Bytes bad_sum = with_bit_flipped(packed, packed.size() - 1);
    // The two header bytes, read as one big-endian number, must be a multiple of 31; a change of
    // one breaks that.
    const Bytes bad_header = with_bit_flipped(packed, 1);
    struct Row {
        const char* name;
        Bytes bytes;
    };
    for (const Row& row : {Row{"empty", {}}, Row{"cut in the data", cut_to(packed, packed.size() / 2)},
                           Row{"cut before the check sum", cut_to(packed, packed.size() - 2)},
                           Row{"wrong Adler-32", bad_sum}, Row{"header check fails", bad_header},
                           Row{"not zlib", bytes_of("plain text, not compressed at all")}}) {
        // The bound is far above the 10000 bytes of data, so TooLarge cannot hide the damage.
        const auto result = inflate_bounded(row.bytes, 1 << 20);
        ASSERT_TRUE(std::holds_alternative<InflateError>(result)) << row.name;
        EXPECT_EQ(std::get<InflateError>(result), InflateError::Damaged) << row.name;
    }
}

TEST(ZlibStream, BytesAfterTheStreamAreIgnored) {
    const Bytes data = text_of(1000);
    // The bound is exactly the size of the data, so the trailing bytes must not count towards it
    // either.
    const auto result = inflate_bounded(concat(deflate_bytes(data), bytes_of("trailing")), 1000);
    ASSERT_TRUE(std::holds_alternative<Bytes>(result));
    EXPECT_EQ(std::get<Bytes>(result), data);
}

}  // namespace
}  // namespace korvane::test
