/*
 * Serves byte ranges of one file to its readers: a locked, bounds-checked read at any offset, and
 * over it a front-to-back reader that refills its own buffer when its position leaves what the
 * buffer holds. Position and buffer belong to the reader, so several readers can share one source.
 */
#include "core/codecs/source_reading.hpp"

#include <algorithm>
#include <cstring>

namespace korvane {
namespace {

constexpr std::size_t sequential_buffer = std::size_t{64} << 10;

}  // namespace

bool SharedSource::read(std::uint64_t offset, std::span<std::uint8_t> out) {
    // Compared by subtraction, since offset + size could wrap past 64 bits.
    if (offset > size_ || out.size() > size_ - offset) return false;
    if (out.empty()) return true;
    const std::lock_guard lock(mutex_);
    return source_.read_into(offset, out);
}

bool SequentialReader::read(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        if (at_ < buffer_from_ || at_ >= buffer_from_ + buffer_.size()) {
            if (at_ >= source_->size()) return false;
            const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(sequential_buffer, source_->size() - at_));
            buffer_.resize(length);
            buffer_from_ = at_;
            if (!source_->read(at_, buffer_)) {
                // A failed read may have overwritten part of the buffer; emptied, it matches no
                // position, so a later read tries the source again.
                buffer_.clear();
                return false;
            }
        }
        const auto from = static_cast<std::size_t>(at_ - buffer_from_);
        const std::size_t n = std::min(out.size() - done, buffer_.size() - from);
        std::memcpy(out.data() + done, buffer_.data() + from, n);
        done += n;
        at_ += n;
    }
    return true;
}

bool SequentialReader::skip(std::uint64_t count) {
    if (count > source_->size() - std::min(at_, source_->size())) return false;
    at_ += count;
    return true;
}

}  // namespace korvane
