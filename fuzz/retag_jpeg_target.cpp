// Any bytes into the JPEG retag, whatever their signature.

#include <cstddef>
#include <cstdint>

#include "core/retag/jpeg_retag.hpp"
#include "fuzz/promises.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korvane::fuzz::trap_if_broken(korvane::fuzz::check_retag({data, size}, korvane::retag_jpeg_to_300dpi));
    return 0;
}
