#pragma once
// A source read in many small pieces (a TIFF's directory entries and the strip offsets
// they point to, a few bytes each, in two or three places at once), read through a few
// blocks kept in memory, so that thousands of such reads cost a few reads of the file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/io/byte_source.hpp"

namespace korvane {

class BlockCachedSource final : public ByteSource {
public:
    // Bytes of a block, and how many are kept: 512 KiB at most.
    static constexpr std::size_t block_size = std::size_t{64} << 10;
    static constexpr std::size_t blocks_kept = 8;

    // `source` must outlive this.
    explicit BlockCachedSource(ByteSource& source) : source_(source) {}

    std::uint64_t size() const override { return source_.size(); }
    std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::size_t length) override;
    // A piece larger than a block is read straight from the source.
    bool read_into(std::uint64_t offset, std::span<std::uint8_t> into) override;
    std::optional<std::span<const std::uint8_t>> held(std::uint64_t offset, std::uint64_t length) const override {
        return source_.held(offset, length);
    }
    bool unchanged() override { return source_.unchanged(); }
    std::unique_ptr<ByteSource> another_reader() const override { return source_.another_reader(); }

private:
    struct Block {
        std::uint64_t start = 0;
        std::vector<std::uint8_t> bytes;  // empty: not read yet
        std::uint64_t last_used = 0;
    };
    // The block that starts at `start`, read where it is not kept; nullptr where the
    // source cannot read it.
    const Block* block_at(std::uint64_t start);

    ByteSource& source_;
    std::vector<Block> blocks_;
    std::uint64_t uses_ = 0;
};

}  // namespace korvane
