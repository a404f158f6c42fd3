#pragma once
// Whether a file's image data run to their end. A decoder fills a cut-off JPEG with grey
// and reports success, so a damaged file must be caught here before anything is written.

#include <cstdint>
#include <optional>
#include <span>

#include "core/formats/structure_error.hpp"

namespace korvane {

// JPEG: the scans are closed by EOI. PNG: every chunk length fits in the bytes that
// remain, and IEND is reached. Returns the fault (EndsEarly or Damaged) or nullopt when
// the data are whole; other formats are not checked here and give nullopt.
std::optional<StructureError> find_data_fault(std::span<const std::uint8_t> bytes);

// The same question as an analysis asks it, which must stay as quick for a 100-megapixel
// file as for a small one: the end of the file settles it where it can (a JPEG ending in
// EOI, a PNG ending in IEND), and only otherwise are the data walked (a camera's trailer
// after EOI, bytes after IEND), the JPEG's scans up to EOI, the PNG from chunk header to
// chunk header without its CRCs. Returns EndsEarly or Damaged, or nullopt when the data
// are whole or the format is neither JPEG nor PNG.
std::optional<StructureError> find_end_fault(std::span<const std::uint8_t> bytes);

// Whether the ends of a file settle find_end_fault() without a walk, as data that are
// whole: a JPEG that ends with EOI, a PNG that ends with IEND, any other format. `head`
// and `tail` are the file's first and last bytes (at least 12 of each, or all of it for
// both). False: find_end_fault() must walk the data.
bool data_whole_by_ends(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail);

}  // namespace korvane
