#pragma once
// Bytes in memory read as a file is, every read noted, and the reads that reach past a
// point failing: for tests of what a reader reads, and of a read that fails part-way.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/io/byte_source.hpp"
#include "tests/support/bytes.hpp"

namespace korvane::test {

class NotedReads final : public ByteSource {
public:
    // `bytes` must outlive this.
    explicit NotedReads(const Bytes& bytes) : bytes_(bytes) {}

    std::uint64_t size() const override { return bytes_.size(); }
    std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::size_t length) override {
        std::vector<std::uint8_t> out(length);
        if (!read_into(offset, out)) return std::nullopt;
        return out;
    }
    bool read_into(std::uint64_t offset, std::span<std::uint8_t> into) override {
        reads.emplace_back(offset, offset + into.size());
        if (offset > bytes_.size() || into.size() > bytes_.size() - offset) return false;
        if (offset + into.size() > fail_from) return false;
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
        return true;
    }

    // Reads that reach past this fail.
    std::uint64_t fail_from = UINT64_MAX;
    // Every read asked for, [from, to).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;

private:
    const Bytes& bytes_;
};

}  // namespace korvane::test
