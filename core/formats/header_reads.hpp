#pragma once
// How often a file's headers have been read from its first byte, over every thread: the
// count that holds the engine to reading each file's headers once on its way (when it is
// analysed, and the written file when it is accepted), not again at every step.

#include <cstdint>

namespace korvane {

// The number of header reads so far (read_image_header(), and read_png_start() and
// read_tiff() for a PNG or TIFF read in pieces), since the program started.
std::uint64_t header_reads();

// Counts one; called by the header readers only.
void count_header_read();

}  // namespace korvane
