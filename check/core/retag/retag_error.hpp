#pragma once
// Why a file could not be given a 300 DPI declaration without decoding it.

namespace korvane {

enum class RetagError {
    UnsupportedFormat,  // neither JPEG nor PNG
    Damaged,            // the structure contradicts itself (a length, an offset, a marker)
    EndsEarly,          // the image data stop short: a JPEG without EOI after its scans,
                        // a PNG without IEND or with a chunk cut off
    MetadataTooLarge,   // the Exif with 300 DPI would no longer fit into one JPEG segment
};

}  // namespace korvane
