#pragma once
// PNG: IHDR gives the size. pHYs before the first IDAT declares (decoders ignore one after
// it); eXIf and the text chunks that hold Exif or XMP as raw profiles declare wherever they
// stand (ExifTool reads them after the image data too, where ImageMagick writes eXIf). The
// chunks after the image data are found without reading it: backwards from IEND, or frame
// by frame.

#include <cstdint>
#include <span>
#include <variant>

#include "core/formats/image_header.hpp"
#include "core/formats/png_chunks.hpp"
#include "core/formats/png_text.hpp"

namespace korvane {

// The header of a file that starts with the PNG signature, read by read_image_header() once those bytes have
// named the format. Gets the whole file and reads only its headers.
HeaderResult read_png(std::span<const std::uint8_t> file);

// read_png() in its two parts, for a caller that reads a file's beginning and its end
// without what lies between.

// What the chunks from IHDR up to the first IDAT declare.
struct PngStart {
    ImageInfo info;
    std::size_t image_data = 0;           // offset of the first IDAT
    std::uint64_t after_image_data = 0;  // where the chunk after it would start
    std::size_t text_budget = max_inflated_texts;  // what the texts after it may still inflate to
};

// The first part, from the file's first bytes or all of them. It looks at nothing past
// the first IDAT's length and type, and a chunk cut off by the end of `file` is Damaged,
// so an answer other than Damaged from the file's first bytes is the whole file's answer.
std::variant<PngStart, HeaderError> read_png_start(std::span<const std::uint8_t> file);

// The second part: `start`'s facts and the fields of the chunks after the image data,
// found backwards from IEND among the file's last bytes `end` or, where that search gives
// up, from frame to frame from `start.after_image_data` on. A TailSearch when `end` does
// not reach back far enough: NeedsEarlierBytes for the search (more of the end, then),
// NotFound for the steps (the end from `start.after_image_data` on, then). All of the
// file reaches back far enough for both.
std::variant<ImageInfo, HeaderError, TailSearch> read_png_end(const PngStart& start, FileEnd end);

}  // namespace korvane
