#include "core/codecs/run_deflate.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace korvane {
namespace {

// Each block's codes are made for the bytes of its own piece of the input.
constexpr std::size_t block_bytes = std::size_t{1} << 18;
constexpr std::size_t min_run = 3, max_run = 258;
constexpr int litlen_symbols = 286, end_of_block = 256, first_length_symbol = 257;
constexpr int distance_symbols = 30, length_length_symbols = 19;
constexpr int max_code_bits = 15, max_length_code_bits = 7;
// The order in which a block's header lists the lengths of the code-length code.
constexpr std::array<int, length_length_symbols> length_code_order{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                   11, 4,  12, 3, 13, 2, 14, 1, 15};

// How a run of each length 3 to 258 is coded: its symbol, and the extra bits after it.
struct LengthCode {
    std::uint16_t symbol = 0;
    std::uint8_t extra_bits = 0;
    std::uint8_t extra = 0;
};
constexpr std::array<LengthCode, max_run + 1> length_codes = [] {
    constexpr std::array<int, 29> base{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    constexpr std::array<int, 29> extra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    std::array<LengthCode, max_run + 1> codes{};
    for (int c = 0; c < 29; ++c) {
        const int end = c == 28 ? 259 : (c == 27 ? 258 : base[c + 1]);
        for (int length = base[c]; length < end; ++length) {
            codes[length] = {static_cast<std::uint16_t>(first_length_symbol + c), static_cast<std::uint8_t>(extra[c]),
                             static_cast<std::uint8_t>(length - base[c])};
        }
    }
    return codes;
}();

// Calls `literal(byte)` and `run(length)` for the tokens of in[from, to): a run where a
// byte repeats the one before it (within `in`) three times or more.
template <class Literal, class Run>
void for_each_token(std::span<const std::uint8_t> in, std::size_t from, std::size_t to, Literal&& literal, Run&& run) {
    std::size_t i = from;
    while (i < to) {
        const std::uint8_t b = in[i];
        if (i > 0 && b == in[i - 1]) {
            const std::size_t limit = std::min(to, i + max_run);
            std::size_t end = i + 1;
            while (end < limit && in[end] == b) ++end;
            if (end - i >= min_run) {
                run(end - i);
                i = end;
                continue;
            }
        }
        literal(b);
        ++i;
    }
}

// Code lengths of at most `limit` bits for `freq` (0: unused) into `lengths`: a complete
// prefix code, of one bit each where one symbol alone is used (with a partner, so that
// every reader takes the code). Where Huffman's lengths run too long, the counts are
// halved (none below one) until they fit: a Huffman code stays complete.
void code_lengths(std::span<const std::uint32_t> freq, int limit, std::span<std::uint8_t> lengths) {
    std::fill(lengths.begin(), lengths.end(), std::uint8_t{0});
    std::vector<std::pair<std::uint64_t, int>> used;  // count, symbol
    for (std::size_t s = 0; s < freq.size(); ++s) {
        if (freq[s] > 0) used.emplace_back(freq[s], static_cast<int>(s));
    }
    if (used.empty()) return;
    if (used.size() == 1) {
        const int only = used[0].second;
        lengths[static_cast<std::size_t>(only)] = 1;
        lengths[only == 0 ? 1 : 0] = 1;
        return;
    }
    const std::size_t n = used.size();
    std::vector<std::uint64_t> weight(2 * n - 1);
    std::vector<std::size_t> parent(2 * n - 1);
    std::vector<int> depth(2 * n - 1);
    for (;;) {
        std::sort(used.begin(), used.end());
        for (std::size_t k = 0; k < n; ++k) weight[k] = used[k].first;
        // Two queues: the leaves by count, and the nodes made, which come in order of weight.
        std::size_t leaf = 0, node = n;
        const auto smallest = [&](std::size_t made) {
            if (leaf < n && (node >= made || weight[leaf] <= weight[node])) return leaf++;
            return node++;
        };
        for (std::size_t made = n; made < 2 * n - 1; ++made) {
            const std::size_t a = smallest(made), b = smallest(made);
            weight[made] = weight[a] + weight[b];
            parent[a] = parent[b] = made;
        }
        depth[2 * n - 2] = 0;
        int longest = 0;
        for (std::size_t k = 2 * n - 2; k-- > 0;) {
            depth[k] = depth[parent[k]] + 1;
            if (k < n) longest = std::max(longest, depth[k]);
        }
        if (longest <= limit) break;
        for (auto& u : used) u.first = std::max<std::uint64_t>(1, u.first >> 1);
    }
    for (std::size_t k = 0; k < n; ++k) lengths[static_cast<std::size_t>(used[k].second)] = static_cast<std::uint8_t>(depth[k]);
}

// The canonical codes of `lengths`, bit-reversed, since deflate sends a code's first bit
// first into the low bits of each byte.
void canonical_codes(std::span<const std::uint8_t> lengths, std::span<std::uint16_t> codes) {
    std::array<std::uint16_t, max_code_bits + 2> count{}, next{};
    for (const auto l : lengths) ++count[l];
    count[0] = 0;
    for (int bits = 1, code = 0; bits <= max_code_bits; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = static_cast<std::uint16_t>(code);
    }
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        const int l = lengths[s];
        if (l == 0) continue;
        unsigned code = next[l]++, reversed = 0;
        for (int b = 0; b < l; ++b, code >>= 1) reversed = (reversed << 1) | (code & 1U);
        codes[s] = static_cast<std::uint16_t>(reversed);
    }
}

// Bits into bytes, first bit lowest, into `out` from its end on.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out), at_(out.size()) {}
    ~BitWriter() { out_.resize(at_); }
    BitWriter(const BitWriter&) = delete;
    BitWriter& operator=(const BitWriter&) = delete;

    // Room for `bytes` more bytes, asked before they are put.
    void make_room(std::size_t bytes) {
        if (out_.size() < at_ + bytes + 8) out_.resize(at_ + bytes + 8);
    }
    // `count` bits (at most 32) of `bits`, lowest first.
    void put(std::uint32_t bits, int count) {
        pending_ |= std::uint64_t{bits} << filled_;
        filled_ += count;
        if (filled_ >= 32) {
            for (int k = 0; k < 4; ++k) out_[at_++] = static_cast<std::uint8_t>(pending_ >> (8 * k));
            pending_ >>= 32;
            filled_ -= 32;
        }
    }
    // Pads with zeros to the next byte and writes out what is pending.
    void align() {
        while (filled_ > 0) {
            out_[at_++] = static_cast<std::uint8_t>(pending_);
            pending_ >>= 8;
            filled_ = std::max(0, filled_ - 8);
        }
    }

private:
    std::vector<std::uint8_t>& out_;
    std::size_t at_;
    std::uint64_t pending_ = 0;
    int filled_ = 0;
};

// One block of dynamic codes for in[from, to).
void write_block(std::span<const std::uint8_t> in, std::size_t from, std::size_t to, bool final, BitWriter& bits) {
    std::array<std::uint32_t, litlen_symbols> litlen_freq{};
    std::array<std::uint32_t, distance_symbols> distance_freq{};
    for_each_token(in, from, to, [&](std::uint8_t b) { ++litlen_freq[b]; },
                   [&](std::size_t length) { ++litlen_freq[length_codes[length].symbol]; });
    litlen_freq[end_of_block] = 1;
    // Every run is at distance 1 (code 0); a block without runs still names the code.
    distance_freq[0] = 1;

    std::array<std::uint8_t, litlen_symbols> litlen_length{};
    std::array<std::uint8_t, distance_symbols> distance_length{};
    code_lengths(litlen_freq, max_code_bits, litlen_length);
    code_lengths(distance_freq, max_code_bits, distance_length);
    int litlens = litlen_symbols, distances = distance_symbols;
    while (litlen_length[static_cast<std::size_t>(litlens - 1)] == 0) --litlens;
    while (distances > 1 && distance_length[static_cast<std::size_t>(distances - 1)] == 0) --distances;

    // The lengths of both codes, one sequence, shortened by the repeat symbols 16 to 18.
    std::vector<std::uint8_t> sequence(litlen_length.begin(), litlen_length.begin() + litlens);
    sequence.insert(sequence.end(), distance_length.begin(), distance_length.begin() + distances);
    std::vector<std::pair<std::uint8_t, std::uint8_t>> coded;  // symbol, extra value
    for (std::size_t i = 0; i < sequence.size();) {
        const std::uint8_t v = sequence[i];
        std::size_t same = 1;
        while (i + same < sequence.size() && sequence[i + same] == v) ++same;
        i += same;
        if (v == 0) {
            for (; same >= 11; same -= std::min<std::size_t>(same, 138)) {
                coded.emplace_back(18, static_cast<std::uint8_t>(std::min<std::size_t>(same, 138) - 11));
            }
            if (same >= 3) {
                coded.emplace_back(17, static_cast<std::uint8_t>(same - 3));
                same = 0;
            }
        } else {
            coded.emplace_back(v, 0);
            --same;
            for (; same >= 3; same -= std::min<std::size_t>(same, 6)) {
                coded.emplace_back(16, static_cast<std::uint8_t>(std::min<std::size_t>(same, 6) - 3));
            }
        }
        for (; same > 0; --same) coded.emplace_back(v, 0);
    }
    std::array<std::uint32_t, length_length_symbols> length_freq{};
    for (const auto& [symbol, extra] : coded) ++length_freq[symbol];
    std::array<std::uint8_t, length_length_symbols> length_length{};
    code_lengths(length_freq, max_length_code_bits, length_length);
    int listed = length_length_symbols;
    while (listed > 4 && length_length[static_cast<std::size_t>(length_code_order[static_cast<std::size_t>(listed - 1)])] == 0) {
        --listed;
    }

    std::array<std::uint16_t, litlen_symbols> litlen_code{};
    std::array<std::uint16_t, distance_symbols> distance_code{};
    std::array<std::uint16_t, length_length_symbols> length_code{};
    canonical_codes(litlen_length, litlen_code);
    canonical_codes(distance_length, distance_code);
    canonical_codes(length_length, length_code);

    // At most 15 bits for each byte and the header; a run takes fewer than its bytes.
    bits.make_room((to - from) * 2 + 1024);
    bits.put(final ? 1 : 0, 1);
    bits.put(2, 2);  // dynamic codes
    bits.put(static_cast<std::uint32_t>(litlens - first_length_symbol), 5);
    bits.put(static_cast<std::uint32_t>(distances - 1), 5);
    bits.put(static_cast<std::uint32_t>(listed - 4), 4);
    for (int k = 0; k < listed; ++k) bits.put(length_length[static_cast<std::size_t>(length_code_order[static_cast<std::size_t>(k)])], 3);
    for (const auto& [symbol, extra] : coded) {
        bits.put(length_code[symbol], length_length[symbol]);
        if (symbol == 16) bits.put(extra, 2);
        if (symbol == 17) bits.put(extra, 3);
        if (symbol == 18) bits.put(extra, 7);
    }
    const std::uint32_t distance_one = distance_code[0];
    const int distance_one_bits = distance_length[0];
    for_each_token(
        in, from, to, [&](std::uint8_t b) { bits.put(litlen_code[b], litlen_length[b]); },
        [&](std::size_t length) {
            const LengthCode& c = length_codes[length];
            bits.put(litlen_code[c.symbol], litlen_length[c.symbol]);
            if (c.extra_bits > 0) bits.put(c.extra, c.extra_bits);
            bits.put(distance_one, distance_one_bits);
        });
    bits.put(litlen_code[end_of_block], litlen_length[end_of_block]);
}

}  // namespace

void run_deflate(std::span<const std::uint8_t> in, bool last, std::vector<std::uint8_t>& out) {
    BitWriter bits(out);
    bits.make_room(16);
    if (in.empty() && last) {
        // The final block with fixed codes and nothing but its end (seven zero bits).
        bits.put(1, 1);
        bits.put(1, 2);
        bits.put(0, 7);
    }
    for (std::size_t from = 0; from < in.size(); from += block_bytes) {
        const std::size_t to = std::min(in.size(), from + block_bytes);
        write_block(in, from, to, last && to == in.size(), bits);
    }
    bits.make_room(16);
    if (!last) {
        // An empty stored block: three bits, padding to the byte, LEN 0 and NLEN 0xFFFF.
        bits.put(0, 3);
        bits.align();
        bits.put(0xFFFF0000U, 32);
    }
    bits.align();
}

}  // namespace korvane
