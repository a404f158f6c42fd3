/*
 * Keeps one process-wide counter; relaxed order is enough because no other data is published
 * through it.
 */
#include "core/formats/header_reads.hpp"

#include <atomic>

namespace korvane {
namespace {

std::atomic<std::uint64_t> reads{0};

}  // namespace

std::uint64_t header_reads() { return reads.load(std::memory_order_relaxed); }

void count_header_read() { reads.fetch_add(1, std::memory_order_relaxed); }

}  // namespace korvane
