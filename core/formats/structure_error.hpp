#pragma once
// What a walk over a file's segments or chunks finds wrong, and why a segment cannot be
// made: the walkers' answer, which the analysis passes on. The retags answer with it too,
// for what their walk finds and for what they refuse to write (metadata too large, no
// field for a resolution, texts that would inflate too far), so one code names one fault.

namespace korvane {

enum class StructureError {
    UnsupportedFormat,  // no format the retags write
    Damaged,            // the structure contradicts itself (a length, an offset, a marker)
    EndsEarly,          // the image data stop short: a JPEG without EOI after its scans,
                        // a PNG without IEND or with a chunk cut off
    MetadataTooLarge,   // the Exif with 300 DPI would no longer fit into one JPEG segment
    NoResolutionField,  // the format's header has no field for a resolution (a BMP core header)
    TextTooLarge,       // a PNG text to patch would inflate past max_inflated_text, or be
                        // too long for a chunk once patched
    TextsTooLarge,      // a PNG's texts to patch would inflate past max_inflated_texts together
    ExtendedXmpNotWhole,  // a JPEG's extended XMP names a resolution in parts that do not
                          // join into one packet, so it cannot be rewritten with its GUID
};

}  // namespace korvane
