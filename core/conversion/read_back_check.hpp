#pragma once
// The check a written file must pass before it may replace anything.

#include <cstdint>
#include <optional>
#include <span>

#include "core/measure/analysis.hpp"

namespace korvane {

struct PngChunk;
class FilePieces;

// Whether the header reader looks into a PNG chunk of this type (the resolution's, the
// texts that may declare one, an animation's), so that the check of a file must see its
// data; the retag patches no other ancillary chunk.
bool png_chunk_read_by_header(const PngChunk& chunk);

// What the written file's block shows, from the one reading of its headers that accepted
// it: the analysis of `bytes` when they read as an image of `width` x `height` pixels in
// which every field that declares a resolution says exactly 300 (whole) on both axes, and
// there is at least one such field; nullopt otherwise. The file's data are taken as whole:
// the writer reads them back as what was produced.
std::optional<Analysis> accepted_as_300dpi(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                           std::uint32_t height);

// The same for the file that `pieces` make one after the other, judged without joining
// a large file's image data: a TIFF's directories are read where they lie, among the
// pieces, a BMP's headers before its pixel data, and the header reader reads a JPEG up
// to its first scan's header and a PNG's chunks without the image data between its
// first and its last IDAT (those before the image data, and those after it back from
// IEND or stepping forward), so
// those parts, joined, are what is judged. A file too small to matter, or whose pieces do
// not walk as a JPEG's segments or a PNG's chunks, is joined whole.
std::optional<Analysis> accepted_as_300dpi(std::span<const std::span<const std::uint8_t>> pieces,
                                           std::uint32_t width, std::uint32_t height);

// The same for the file `file` makes, its parts on disk read where the check looks
// (nullopt, too, where they cannot be read).
std::optional<Analysis> accepted_as_300dpi(const FilePieces& file, std::uint32_t width, std::uint32_t height);

// Whether accepted_as_300dpi() accepts `bytes`.
bool declares_300dpi(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height);

// Whether accepted_as_300dpi() accepts the file of `pieces`.
bool declares_300dpi(std::span<const std::span<const std::uint8_t>> pieces, std::uint32_t width,
                     std::uint32_t height);

}  // namespace korvane
