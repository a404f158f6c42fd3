#pragma once
// Whether a JPEG's or PNG's image data decode, for a conversion that would otherwise pass
// them on unread (the lossless paths) and for korvane-check on request. The analysis reads
// only headers; a file whose headers are sound can still hold image data no decoder opens.

#include <atomic>
#include <cstdint>
#include <span>

#include "core/io/byte_source.hpp"

namespace korvane {

enum class ImageDataVerdict {
    Decodes,    // every scan or the whole zlib stream decoded to the picture's end
    Damaged,    // they do not: a bad code, a wrong check sum, data that stop short
    NotJudged,  // not a JPEG or PNG, a JPEG process libjpeg does not decode, or stopped
};

// Decodes the image data of `file` (a whole JPEG or PNG) without keeping the pixels.
// JPEG: every scan entropy-decoded by libjpeg at an eighth of the size, so that only the
// DC coefficients reach an inverse transform; a bad Huffman or arithmetic code, data that
// stop before the last block, a lost restart marker, or any error of libjpeg's is Damaged
// (bytes left over after a scan's last block are not: writers leave them, and every
// decoder shows the picture). A progressive JPEG's coefficients are held whole while it
// is read, at most `jpeg_memory_limit` bytes of them (more: NotJudged).
// PNG: the IDAT chunks' zlib stream inflated to its end with its Adler-32 checked, every
// row's filter type checked, and the stream must hold every row of the picture (data
// after them are taken, as decoders take them, up to 64 MiB).
// `stop`, where given, is looked at between pieces of work: once true, the check ends
// soon with NotJudged. Uses the calling thread only, and memory of a few rows; the file
// is read a piece at a time, and a piece that cannot be read is NotJudged (its source
// keeps the reason).
ImageDataVerdict check_image_data(ByteSource& file, const std::atomic<bool>* stop = nullptr);

// The same for a file held in memory.
ImageDataVerdict check_image_data(std::span<const std::uint8_t> file, const std::atomic<bool>* stop = nullptr);

inline constexpr std::size_t jpeg_memory_limit = std::size_t{1} << 30;

}  // namespace korvane
