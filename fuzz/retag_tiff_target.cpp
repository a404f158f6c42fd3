// Any bytes into the TIFF retag, whatever their signature.

#include <cstddef>
#include <cstdint>

#include "core/retag/tiff_retag.hpp"
#include "fuzz/promises.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korvane::fuzz::trap_if_broken(korvane::fuzz::check_retag({data, size}, korvane::retag_tiff_to_300dpi));
    korvane::fuzz::trap_if_broken(korvane::fuzz::check_file_retag({data, size}));
    return 0;
}
