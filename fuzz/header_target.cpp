// Any bytes into the header reader, the analysis and the block texts.

#include <cstddef>
#include <cstdint>

#include "fuzz/promises.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korvane::fuzz::trap_if_broken(korvane::fuzz::check_header_reader({data, size}));
    return 0;
}
