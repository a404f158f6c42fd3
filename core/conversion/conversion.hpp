#pragma once
// Writing an image again as a file that declares 300 x 300 DPI: lossless where source and
// target have the same format, through an encoder the caller supplies where they differ.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/codecs/raster.hpp"
#include "core/conversion/conversion_progress.hpp"
#include "core/formats/image_info.hpp"
#include "core/io/atomic_write.hpp"
#include "core/io/file_reader.hpp"
#include "core/measure/analysis.hpp"

namespace korvane {

// A picture decoded by a decoder that stands in for the engine's own, with the ICC profile
// it found. `rows` come in a layout `target` can hold (see RowSource): the decoder judges
// alpha, palettes and depth from the pixels, and refuses what the target cannot hold with
// its reason.
struct DecodedPicture {
    std::unique_ptr<RowSource> rows;
    std::optional<std::vector<std::uint8_t>> icc;
};

// Decodes `source` (whose headers read as `info`) for `target`, in place of the engine's
// decoders: a test's decoder that is slow, fails or gives rows of its own.
using PictureDecoder = std::function<std::variant<DecodedPicture, ConversionFailure>(
    std::span<const std::uint8_t> source, const ImageInfo& info, Format target)>;

// The engine's own decoding of `source` for `target`, as convert_to_300dpi does it: for a
// test's decoder that wraps it (one that waits first, say).
std::variant<DecodedPicture, ConversionFailure> decode_picture(std::span<const std::uint8_t> source,
                                                               const ImageInfo& info, Format target);

// A source as its analysis found it: a whole image file's bytes, held in memory (so the
// target may be the file they came from), and what read_image_header() read in them. The
// conversion takes `info` as the file's headers and does not read them again.
struct AnalysedBytes {
    std::span<const std::uint8_t> bytes;
    ImageInfo info;
};

// The written file's analysis, from the one reading of its headers that accepted it (what
// its block shows), or why nothing was written.
using ConversionResult = std::variant<Analysis, ConversionFailure>;

// Writes `source` to `target`, declaring 300 x 300 DPI at the same pixel size.
// The format follows the target's extension, in any case: .jpg/.jpeg JPEG, .png PNG,
// .tif/.tiff TIFF, .webp and .bmp for a source of that format; any other is refused
// before anything is written. A source into its own format is lossless (only the
// resolution fields change). Any other pair is decoded and encoded by
// the engine's codecs (core/codecs: JPEG, PNG, TIFF, BMP, WebP and GIF), a band of
// rows at a time, straight into the new file (NoEncoder where this build has no codecs).
// The new file carries the source's Exif (orientation kept) and ICC profile. A source
// whose image data end early is refused on every path, and so is one whose image data do
// not decode (a JPEG's or PNG's, ImageDataDamaged: checked on a worker while the file is
// written, see check_image_data), one of several pictures (an MPO, an animated PNG, GIF
// or WebP, a multi-page TIFF: SeveralPictures; see holds_several_pictures) and a TIFF of
// Lab or another colour model than grey, RGB, palette, YCbCr and CMYK into another format
// (TiffColoursNotReadable), before any decoder sees it. The file is replaced atomically
// and only after it has read back as
// 300 x 300 DPI with the source's pixel size.
// `decode`, where a test gives one, stands in for the engine's decoders of a TIFF, BMP,
// WebP or GIF source. A target that does not exist yet is made with `new_file_mode` (the
// source's permission bits; see NewFileMode).
// Returns the written file's analysis; otherwise the reason, and the target is as it was.
ConversionResult convert_to_300dpi(const AnalysedBytes& source, const std::filesystem::path& target,
                                   const PictureDecoder& decode = {}, const ConversionProgress& progress = {},
                                   NewFileMode new_file_mode = {});

// A source on disk as its analysis found it: the file, which one it was (its identity as
// the analysis opened it, FileSource::identity()), and what its headers say.
struct AnalysedFile {
    std::filesystem::path path;
    FileIdentity identity;
    ImageInfo info;
};

// Whether the file at `source.path` is still the one analysed: the same identity (size,
// times, volume and file number), so neither rewritten, even at the same size with its
// modification time set back, nor replaced by another, nor removed.
bool still_as_analysed(const AnalysedFile& source);

// The same conversion of a file on disk, only while it is the one analysed: its identity
// is taken again before the first read and compared after the last: a file changed since
// the analysis is refused with ChangedSinceAnalysis, one that changes while it is read
// with SourceChanged, and nothing is written. It is converted as a FileSource is (a
// lossless conversion never holds it whole), so `target` may be the file itself.
ConversionResult convert_to_300dpi(const AnalysedFile& source, const std::filesystem::path& target,
                                   const PictureDecoder& decode = {}, const ConversionProgress& progress = {},
                                   NewFileMode new_file_mode = {});

// The same for bytes whose headers nobody has read yet (SourceNotAnImage or SourceDamaged
// where they cannot be). Returns nullopt when written.
std::optional<ConversionFailure> convert_to_300dpi(std::span<const std::uint8_t> source,
                                                   const std::filesystem::path& target,
                                                   const PictureDecoder& decode = {},
                                                   const ConversionProgress& progress = {},
                                                   NewFileMode new_file_mode = {});

// The same for the file `source` reads (FileSource::open), which a lossless conversion
// never holds whole: the retag reads the file's headers (with stand-ins for its image
// data, see source_skeleton.hpp; a TIFF's directories where they lie), and the new
// file's unchanged spans are copied from the file (see replace_file_from_source), so
// that its memory stays the same at any size.
// A conversion between formats holds the source's headers alone (its skeleton, read
// with SkeletonUse::Decoding), which the checks before decoding and the profile reading
// look at, while the decoders read the file a piece at a time (a TIFF's directories and
// their values are read where they lie instead; a WebP, BMP or GIF is still held whole,
// at most max_file_bytes, as its skeleton holds it). A
// source that cannot be read is refused (SourceUnreadable, with the system's reason),
// and so is one that changes at any moment from its open until right before the new
// file takes the target's name (SourceChanged); the target is then as it was. `target`
// may be the file `source` reads. `analysed`, where given, is what the analysis read in
// the file's headers, which are then not read again.
ConversionResult convert_to_300dpi(FileSource& source, const std::filesystem::path& target,
                                   const PictureDecoder& decode = {}, const ConversionProgress& progress = {},
                                   NewFileMode new_file_mode = {}, const ImageInfo* analysed = nullptr);

}  // namespace korvane
