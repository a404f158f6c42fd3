// Any bytes the engine decodes, written as a TIFF: libtiff and the engine's own reader both
// read back the very pixels written, at 300 x 300 per inch, with the ICC profile and XMP
// carried.

#include <cstddef>
#include <cstdint>

#include "fuzz/promises.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korvane::fuzz::trap_if_broken(korvane::fuzz::check_tiff_encoding({data, size}));
    return 0;
}
