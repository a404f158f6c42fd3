#pragma once
// libjpeg's source manager over a file read a piece at a time (64 KiB), for the decoder
// and the check of a JPEG's image data alike. At the end of the file, as libjpeg's own
// sources do, an EOI stands in for the missing bytes; bytes that are there but cannot be
// read end the decoding with JERR_FILE_READ.

#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "core/codecs/source_reading.hpp"

namespace korvane {

struct JpegFileInput {
    jpeg_source_mgr manager;  // first, so libjpeg's pointer to it is a pointer to this
    SharedSource* file = nullptr;
    std::uint64_t at = 0;  // the offset of the next piece
    std::vector<JOCTET> buffer;
};

// Makes `input` read `file` from its start, and `d` read `input`. Both must outlive the
// decoding.
void read_jpeg_from(jpeg_decompress_struct& d, JpegFileInput& input, SharedSource& file);

}  // namespace korvane
