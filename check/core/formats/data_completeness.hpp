#pragma once
// Whether a file's image data run to their end. A decoder fills a cut-off JPEG with grey
// and reports success, so a damaged file must be caught here before anything is written.

#include <cstdint>
#include <optional>
#include <span>

#include "check/core/retag/retag_error.hpp"

namespace korvane {

// JPEG: the scans are closed by EOI. PNG: every chunk length fits in the bytes that
// remain, and IEND is reached. Returns the fault (EndsEarly or Damaged) or nullopt when
// the data are whole; other formats are not checked here and give nullopt.
std::optional<RetagError> find_data_fault(std::span<const std::uint8_t> bytes);

}  // namespace korvane
