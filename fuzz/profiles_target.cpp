// Any bytes into the profile reader, and what it read into the JPEG segments and PNG
// chunks that carry it.

#include <cstddef>
#include <cstdint>

#include "fuzz/promises.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korvane::fuzz::trap_if_broken(korvane::fuzz::check_profiles({data, size}));
    return 0;
}
