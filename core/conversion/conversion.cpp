#include "core/conversion/conversion.hpp"

#include <algorithm>
#include <functional>
#include <new>
#include <string>

#include "core/conversion/error_mapping.hpp"
#include "core/conversion/image_data_watch.hpp"
#include "core/conversion/makers.hpp"
#include "core/conversion/target_format.hpp"
#include "core/formats/bmp_header.hpp"
#include "core/formats/file_pieces.hpp"
#include "core/formats/image_header.hpp"
#include "core/formats/tiff_header.hpp"
#include "core/io/block_cached_source.hpp"
#include "core/retag/retag.hpp"
#include "core/io/atomic_write.hpp"
#include "core/conversion/read_back_check.hpp"
#include "core/conversion/source_skeleton.hpp"
#include "core/io/file_reader.hpp"

#ifdef KORVANE_CORE_CODECS
#include "core/codecs/decoders.hpp"
#include "core/codecs/jpeg_encode.hpp"
#include "core/codecs/png_encode.hpp"
#include "core/codecs/source_reading.hpp"
#include "core/codecs/tiff_encode.hpp"
#include "core/conversion/profiles.hpp"
#include "core/conversion/target_capacity.hpp"
#include "core/formats/colour_model.hpp"
#include "core/formats/data_completeness.hpp"
#include "core/formats/picture_count.hpp"
#include "core/retag/exif_retag.hpp"
#endif

namespace korvane {
namespace {

// The writer's reports as steps of the conversion.
WriteProgress write_progress(const ConversionProgress& progress) {
    if (!progress) return {};
    return [&progress](WriteStep step, double fraction) {
        return progress(step == WriteStep::Writing ? ConversionStep::Writing : ConversionStep::Checking, fraction);
    };
}

// What a conversion says of a source it could not read: the source's own reason.
using SourceFailure = std::function<ConversionFailure()>;

ConversionFailure from_skeleton(SkeletonRefusal refusal, const SourceFailure& unread) {
    switch (refusal) {
        case SkeletonRefusal::Unreadable: return unread();
        case SkeletonRefusal::TooLarge: return {ConversionError::SourceTooLargeToHold, {}};
        case SkeletonRefusal::Stopped: return {ConversionError::Cancelled, {}};
    }
    return unread();
}

// Where a re-encoding reads its source's headers: in `bytes` (the source's own where they
// are held, else its skeleton: every header as it stands, the image data left out) or,
// for a TIFF on disk, in `tiff`: the file itself, of which only its directories and the
// values they point to are read, where they lie between the strips.
struct SourceHeaders {
    std::span<const std::uint8_t> bytes;
    const FilePieces* tiff = nullptr;

    HeaderResult read() const { return tiff != nullptr ? read_tiff(*tiff) : read_image_header(bytes); }
};

#ifdef KORVANE_CORE_CODECS

// What a re-encoding reads of its source: `headers`, which the checks before decoding and
// the profile reading look at, and `file`, which the decoders read a piece at a time as
// they go, so that a file of any size costs its headers.
struct ReencodedSource {
    SourceHeaders headers;
    ByteSource& file;
    const SourceFailure& unread;
};

// Refuses a source before any decoder sees it: a JPEG or PNG far too large or whose data
// stop short, a file of several pictures, a TIFF whose colours no other target holds, and
// CMYK into PNG.
std::optional<ConversionFailure> refused_before_decoding(const SourceHeaders& headers, const ImageInfo& info,
                                                         Format to) {
    // libjpeg cannot even read the header of a frame wider than 65500 pixels, and libtiff
    // gives up on a directory that claims billions, so the engine's own reading of the size
    // refuses what is far too large. Both factors are below 2^32: the product fits unsigned.
    if (std::uint64_t{info.width} * info.height > std::uint64_t(decoded_limit_bytes)) {
        return ConversionFailure{ConversionError::SourceTooLarge, {}};
    }
    if (info.format == Format::Jpeg || info.format == Format::Png) {
        // A cut-off file would decode to a half-grey picture, and a PNG chunk length is
        // allocated as claimed: the data are walked before any decoder sees them.
        if (const auto fault = find_data_fault(headers.bytes)) {
            return ConversionFailure{conversion_error(*fault), {}};
        }
    }
    const FilePieces* tiff = headers.tiff;
    // A decoder reads the first picture and says nothing of the rest.
    if (tiff != nullptr ? tiff_holds_several_pictures(*tiff) : holds_several_pictures(headers.bytes, info.format)) {
        return ConversionFailure{ConversionError::SeveralPictures, {}};
    }
    // Lab and the rest would have to be turned into other colours, which is never done
    // silently: the lossless rewrite as TIFF keeps them, and the reason names it.
    if (info.format == Format::Tiff &&
        !(tiff != nullptr ? tiff_colours_read_as_stored(*tiff) : tiff_colours_read_as_stored(headers.bytes))) {
        return ConversionFailure{ConversionError::TiffColoursNotReadable, {}};
    }
    if (to == Format::Png && (tiff != nullptr ? tiff_stores_cmyk(*tiff) : stores_cmyk(headers.bytes))) {
        return ConversionFailure{ConversionError::PngCannotHoldCmyk, {}};
    }
    return std::nullopt;
}

// The source's rows for `to`: the engine's own decoders, which read `source.file` a piece
// at a time as they go, or `decode` in their place for the formats other than JPEG and
// PNG. `rgb_profile`: the source's ICC profile describes RGB, so grey becomes RGB.
// `whole`: the bytes a stand-in decoder reads, where the file does not hold them; a test
// gives one, and it takes them whole.
std::variant<DecodedPicture, ConversionFailure> decoded(const ReencodedSource& source, const ImageInfo& info, Format to,
                                                        const PictureDecoder& decode, bool rgb_profile,
                                                        std::optional<std::vector<std::uint8_t>>& whole) {
    if (decode && info.format != Format::Jpeg && info.format != Format::Png) {
        ByteSource& file = source.file;
        if (const auto held = file.held(0, file.size())) return decode(*held, info, to);
        if (file.size() > max_file_bytes) return ConversionFailure{ConversionError::SourceTooLargeToHold, {}};
        whole = file.read(0, static_cast<std::size_t>(file.size()));
        if (!whole) return source.unread();
        return decode(*whole, info, to);
    }
    auto rows = picture_rows(source.file, info.format, row_limits(to, rgb_profile));
    if (auto* failure = std::get_if<ConversionFailure>(&rows)) return *failure;
    return DecodedPicture{std::get<std::unique_ptr<RowSource>>(std::move(rows)), std::nullopt};
}

// Whether an ICC profile of `space` describes pixels of `channels`.
bool profile_fits(std::optional<IccColourSpace> space, Channels channels) {
    const bool grey = channels == Channels::Grey || channels == Channels::GreyAlpha;
    const bool cmyk = channels == Channels::Cmyk || channels == Channels::CmykAlpha;
    switch (space.value_or(IccColourSpace::Other)) {
        case IccColourSpace::Grey: return grey;
        case IccColourSpace::Rgb: return !grey && !cmyk;
        case IccColourSpace::Cmyk: return cmyk;
        case IccColourSpace::Other: return true;
    }
    return true;
}

// Decodes the source and encodes it as `to`, straight into the new file.
std::optional<ConversionFailure> encode_into(const ReencodedSource& source, const ImageInfo& info, Format to,
                                             const std::filesystem::path& target, const PictureDecoder& decode,
                                             const ConversionProgress& progress, NewFileMode new_file_mode,
                                             std::optional<Analysis>& written_analysis) {
    if (auto refusal = refused_before_decoding(source.headers, info, to)) return refusal;
    // A profile that cannot be carried refuses before a pixel is decoded.
    auto read = source.headers.tiff != nullptr ? read_tiff_profiles(*source.headers.tiff)
                                               : read_profiles(source.headers.bytes);
    if (const auto* error = std::get_if<ConversionError>(&read)) return ConversionFailure{*error, {}};
    Profiles profiles = std::get<Profiles>(std::move(read));
    const auto space = profiles.icc ? icc_colour_space(*profiles.icc) : std::nullopt;

    std::optional<std::vector<std::uint8_t>> whole;
    auto picture = decoded(source, info, to, decode, space == IccColourSpace::Rgb, whole);
    if (auto* failure = std::get_if<ConversionFailure>(&picture)) return *failure;
    DecodedPicture& p = std::get<DecodedPicture>(picture);
    if (!p.rows || p.rows->width() != info.width || p.rows->height() != info.height) {
        return ConversionFailure{ConversionError::DecodeFailed, {}};
    }
    // Where the engine reads no profile, the one a stand-in decoder found.
    if (!profiles.icc && p.icc && !p.icc->empty()) profiles.icc = p.icc;
    const Channels channels = p.rows->layout().channels;
    if (profiles.icc && !profile_fits(icc_colour_space(*profiles.icc), channels)) {
        return ConversionFailure{ConversionError::IccDoesNotMatchPixels, {}};
    }
    // A CMYK JPEG has no JFIF to declare its resolution in: Exif does.
    if (to == Format::Jpeg && channels == Channels::Cmyk && !profiles.exif) profiles.exif = minimal_exif_tiff();

    std::vector<JpegProfileSegment> segments;
    std::vector<PngProfileChunk> chunks;
    TiffProfileTags tags;
    if (to == Format::Jpeg) {
        auto made = jpeg_profile_segments(profiles);
        if (const auto* error = std::get_if<ConversionError>(&made)) return ConversionFailure{*error, {}};
        segments = std::get<std::vector<JpegProfileSegment>>(std::move(made));
    } else if (to == Format::Tiff) {
        auto made = tiff_profile_tags(profiles);
        if (const auto* error = std::get_if<ConversionError>(&made)) return ConversionFailure{*error, {}};
        tags = std::get<TiffProfileTags>(std::move(made));
    } else {
        auto made = png_profile_chunks(profiles);
        if (const auto* error = std::get_if<ConversionError>(&made)) return ConversionFailure{*error, {}};
        chunks = std::get<std::vector<PngProfileChunk>>(std::move(made));
    }

    std::optional<ConversionFailure> encoder_failure;
    const BandProgress bands = [&progress](double done) {
        return !progress || progress(ConversionStep::Converting, done);
    };
    const auto& makers = conversion_makers::table();
    const ByteProducer produce = [&](const ByteWriter& write) {
        encoder_failure = to == Format::Jpeg ? makers.encode_jpeg(*p.rows, segments, write, bands, {})
                                             : makers.encode_png(*p.rows, chunks, write, bands, {});
        return !encoder_failure;
    };
    // A TIFF's directory, which lists where its strips ended up, comes last into the room
    // left for it at the start.
    const HeadLastProducer produce_tiff = [&](const HeadLastWriter& out) -> std::optional<std::vector<std::uint8_t>> {
        auto made = makers.encode_tiff(*p.rows, tags, TiffOutput{out.reserve_head, out.write}, bands, {});
        if (auto* failure = std::get_if<ConversionFailure>(&made)) {
            encoder_failure = std::move(*failure);
            return std::nullopt;
        }
        return std::get<std::vector<std::uint8_t>>(std::move(made));
    };
    const auto accept = [&info, &written_analysis](std::span<const std::uint8_t> head) {
        written_analysis = accepted_as_300dpi(head, info.width, info.height);
        return written_analysis.has_value();
    };
    // The decoders read the file while the new one was made: right before that takes the
    // target's name, the source must still be the file it was at the start.
    bool changed = false;
    const WriteProgress reports = write_progress(progress);
    const WriteProgress writing = [&](WriteStep step, double fraction) {
        if (step == WriteStep::Checking && fraction >= 1 && !source.file.unchanged()) {
            changed = true;
            return false;
        }
        return !reports || reports(step, fraction);
    };
    const auto written =
        to == Format::Tiff ? replace_file_streamed_head_last(target, produce_tiff, accept, writing, new_file_mode)
                           : replace_file_streamed(target, produce, accept, writing, new_file_mode);
    if (changed) return source.unread();
    // A write that failed has the system's reason; the encoder only saw the refusal.
    if (written && written->error != WriteError::Abandoned) return conversion_failure(*written);
    if (encoder_failure) return encoder_failure;
    if (written) return conversion_failure(*written);
    return std::nullopt;
}

#endif

ConversionFailure from_header(HeaderError error) { return {conversion_error(error), {}}; }

// The new file's parts: the retag's new bytes, and for each span of the skeleton the
// spans of the source it stands for; nullopt where a piece cuts a stand-in.
std::optional<std::vector<FilePart>> parts_of(const SourceSkeleton& skeleton, std::span<const ByteSpan> pieces) {
    const auto held = skeleton.bytes();
    const auto inside = [&](ByteSpan piece) {
        const std::less_equal<const std::uint8_t*> not_after;
        return !piece.empty() && not_after(held.data(), piece.data()) &&
               not_after(piece.data() + piece.size(), held.data() + held.size());
    };
    std::vector<FilePart> parts;
    for (const ByteSpan piece : pieces) {
        if (piece.empty()) continue;
        if (!inside(piece)) {
            parts.push_back(FilePart::of_made(piece));
        } else if (!skeleton.source_parts(static_cast<std::uint64_t>(piece.data() - held.data()), piece.size(), parts)) {
            return std::nullopt;
        }
    }
    return parts;
}

// `progress` for a conversion whose source's image data `watch` checks meanwhile: once
// it has found damage, the next report stops the conversion; the writers' last report,
// right before the new file takes the target's name (Checking, 1), waits for its verdict.
ConversionProgress watched(const ConversionProgress& progress, ImageDataWatch& watch) {
    return [&progress, &watch](ConversionStep step, double fraction) {
        const bool last = step == ConversionStep::Checking && fraction >= 1;
        if (last ? watch.damaged() : watch.damage_found()) return false;
        return !progress || progress(step, fraction);
    };
}

// The reason a conversion failed, where the image data check may have caused the failure
// (stopped it) or explain it (a decoder that gave up).
std::optional<ConversionFailure> judged(std::optional<ConversionFailure> failure, ImageDataWatch& watch) {
    if (!failure) return failure;
    const bool damaged = failure->error == ConversionError::Cancelled      ? watch.damage_found()
                         : failure->error == ConversionError::DecodeFailed ? watch.damaged()
                                                                           : false;
    if (damaged) return ConversionFailure{ConversionError::ImageDataDamaged, {}};
    return failure;
}

// `body` run with `progress` while the image data of `source` (a file in `format`) are
// checked beside it, where they can be (JPEG and PNG): a header-sound file can hold image
// data that no decoder opens, and the lossless paths never decode them. The check reads
// through a reader of its own, on a worker.
template <class Body>
std::optional<ConversionFailure> watching_image_data(ByteSource& source, Format format, const SourceFailure& unread,
                                                     const ConversionProgress& progress, const Body& body) {
    if (format != Format::Jpeg && format != Format::Png) return body(progress);
    auto reader = source.another_reader();
    if (!reader) return unread();
    ImageDataWatch watch(std::move(reader));
    return judged(body(watched(progress, watch)), watch);
}

// Writes the new file of `parts` (judged already) from its new bytes and the source's
// own spans.
std::optional<ConversionFailure> write_lossless(ByteSource& source, const SourceFailure& unread,
                                                std::span<const FilePart> parts, const std::filesystem::path& target,
                                                const ConversionProgress& progress, NewFileMode new_file_mode) {
    // The last moment at which stopping leaves nothing behind.
    if (progress && !progress(ConversionStep::Writing, 0)) return ConversionFailure{ConversionError::Cancelled, {}};
    if (const auto failure = replace_file_from_source(target, source, parts, write_progress(progress), new_file_mode)) {
        if (failure->error == WriteError::SourceUnreadable) return unread();
        return conversion_failure(*failure);
    }
    return std::nullopt;
}

// Lossless: the retag of the source's skeleton, judged as the file it makes, written
// from its new bytes and the source's own spans. `known`: the source's headers as its
// analysis read them; else they are read in the skeleton.
std::optional<ConversionFailure> convert_lossless(ByteSource& source, const SourceFailure& unread,
                                                  const ImageInfo* known, const std::filesystem::path& target,
                                                  const ConversionProgress& progress, NewFileMode new_file_mode,
                                                  std::optional<Analysis>& written) {
    const auto go_on = [&progress](ConversionStep step, double fraction) {
        return !progress || progress(step, fraction);
    };
    auto read = source_skeleton(source, [&](double fraction) { return go_on(ConversionStep::Converting, fraction); });
    if (const auto* refusal = std::get_if<SkeletonRefusal>(&read)) return from_skeleton(*refusal, unread);
    const SourceSkeleton& skeleton = std::get<SourceSkeleton>(read);

    std::optional<ImageInfo> read_here;
    if (known == nullptr) {
        auto header = read_image_header(skeleton.bytes());
        if (const auto* error = std::get_if<HeaderError>(&header)) return from_header(*error);
        read_here = std::get<ImageInfo>(std::move(header));
    }
    const ImageInfo& info = known != nullptr ? *known : *read_here;
    // The retag walks the data and refuses a cut-off file before anything else. The new
    // file is written from its pieces: the retag's new bytes between spans of the
    // source, never joined in memory.
    const auto retagged = conversion_makers::table().retag(skeleton.bytes());
    if (const auto* error = std::get_if<StructureError>(&retagged)) return ConversionFailure{conversion_error(*error), {}};
    const auto pieces = std::get<RetaggedFile>(retagged).pieces();
    // Judged first, a file that would be refused is never written at all; the new file
    // must then read back as exactly these parts.
    written = accepted_as_300dpi(pieces, info.width, info.height);
    if (!written) return ConversionFailure{ConversionError::NotDeclared300, {}};
    const auto parts = parts_of(skeleton, pieces);
    if (!parts) return ConversionFailure{ConversionError::SourceDamaged, {}};
    // Only now, with every refusal of the source's structure given, are its image data
    // checked: which of two faults is told does not depend on which thread was quicker.
    const auto write = [&](const ConversionProgress& watched_progress) {
        return write_lossless(source, unread, *parts, target, watched_progress, new_file_mode);
    };
    if (auto failure = watching_image_data(source, info.format, unread, progress, write)) return failure;
    go_on(ConversionStep::Checking, 1);
    return std::nullopt;
}

// The headers of a file whose retag reads it where they lie.
HeaderResult header_where_it_lies(const FilePieces& file, Format format) {
    return format == Format::Tiff ? read_tiff(file) : read_bmp(file);
}

// Lossless TIFF and BMP, read where their headers lie: a TIFF's offsets are the file's
// own, so no skeleton of stand-ins can be retagged in its place, and a BMP's pixel data
// follow its headers to the end. The retag reads the file itself and never its image
// data.
std::optional<ConversionFailure> convert_where_it_lies(ByteSource& source, Format format, const SourceFailure& unread,
                                                       const ImageInfo* known, const std::filesystem::path& target,
                                                       const ConversionProgress& progress, NewFileMode new_file_mode,
                                                       std::optional<Analysis>& written) {
    BlockCachedSource cached(source);
    const FilePieces file(cached);
    std::optional<ImageInfo> read_here;
    if (known == nullptr) {
        auto header = header_where_it_lies(file, format);
        if (const auto* error = std::get_if<HeaderError>(&header)) return from_header(*error);
        read_here = std::get<ImageInfo>(std::move(header));
    }
    const ImageInfo& info = known != nullptr ? *known : *read_here;
    const auto retagged = conversion_makers::table().retag_file(file);
    if (const auto* error = std::get_if<StructureError>(&retagged)) return ConversionFailure{conversion_error(*error), {}};
    const auto parts = std::get<RetaggedFile>(retagged).parts();
    written = accepted_as_300dpi(FilePieces(parts, cached), info.width, info.height);
    if (!written) return ConversionFailure{ConversionError::NotDeclared300, {}};
    if (auto failure = write_lossless(source, unread, parts, target, progress, new_file_mode)) return failure;
    if (progress) progress(ConversionStep::Checking, 1);
    return std::nullopt;
}

// Decoded and encoded again: checked and its profiles read in its headers, its picture
// decoded from its file.
std::optional<ConversionFailure> convert_reencoded(const SourceHeaders& headers, ByteSource& file,
                                                   const SourceFailure& unread, const ImageInfo* known, Format to,
                                                   const std::filesystem::path& target, const PictureDecoder& decode,
                                                   const ConversionProgress& progress, NewFileMode new_file_mode,
                                                   std::optional<Analysis>& written) {
    std::optional<ImageInfo> read_here;
    if (known == nullptr) {
        auto header = headers.read();
        if (const auto* error = std::get_if<HeaderError>(&header)) return from_header(*error);
        read_here = std::get<ImageInfo>(std::move(header));
    }
    const ImageInfo& info = known != nullptr ? *known : *read_here;
    // WebP and BMP are written only as the same file again, losslessly.
    if (to == Format::Webp || to == Format::Bmp) return ConversionFailure{ConversionError::SameFormatOnly, {}};
#ifdef KORVANE_CORE_CODECS
    const ReencodedSource source{headers, file, unread};
    if (auto failure = encode_into(source, info, to, target, decode, progress, new_file_mode, written)) return failure;
    if (progress) progress(ConversionStep::Checking, 1);
    return std::nullopt;
#else
    (void)file, (void)unread, (void)info, (void)target, (void)decode, (void)new_file_mode, (void)written;
    return ConversionFailure{ConversionError::NoEncoder, {}};
#endif
}

// The new file from `source`, in `format`, as `to`, another format: decoded and encoded
// again from its file, of which only the headers are held (its skeleton; a TIFF's
// directories read where they lie), whatever its size.
std::optional<ConversionFailure> convert_between(ByteSource& source, const SourceFailure& unread,
                                                 const ImageInfo* known, Format format, Format to,
                                                 const std::filesystem::path& target, const PictureDecoder& decode,
                                                 const ConversionProgress& progress, NewFileMode new_file_mode,
                                                 std::optional<Analysis>& written) {
    if (const auto held = source.held(0, source.size())) {
        return convert_reencoded({*held}, source, unread, known, to, target, decode, progress, new_file_mode, written);
    }
    if (format == Format::Tiff) {
        // Small reads all over the file (entries, then the values they point to), through a
        // few blocks kept.
        BlockCachedSource directories(source);
        const FilePieces tiff(directories);
        return convert_reencoded({{}, &tiff}, source, unread, known, to, target, decode, progress, new_file_mode,
                                 written);
    }
    // Not stopped meanwhile, not even by the image data check beside it: every refusal of
    // the source's structure is given before that check's, whichever thread is quicker.
    const auto read = source_skeleton(source, {}, SkeletonUse::Decoding);
    if (const auto* refusal = std::get_if<SkeletonRefusal>(&read)) return from_skeleton(*refusal, unread);
    return convert_reencoded({std::get<SourceSkeleton>(read).bytes()}, source, unread, known, to, target, decode,
                             progress, new_file_mode, written);
}

// Writes the new file from `source`, whose headers read as `known` where its analysis
// gave them (else they are read here); the written file's analysis, as its acceptance
// check found it, in `written`.
std::optional<ConversionFailure> convert_source(ByteSource& source, const SourceFailure& unread,
                                                const ImageInfo* known, const std::filesystem::path& target,
                                                const PictureDecoder& decode, const ConversionProgress& progress,
                                                NewFileMode new_file_mode, std::optional<Analysis>& written) {
    if (progress && !progress(ConversionStep::Converting, 0)) return ConversionFailure{ConversionError::Cancelled, {}};
    const auto to = target_format(target);
    if (!to) return ConversionFailure{ConversionError::UnknownExtension, {}};

    std::optional<Format> format;
    if (known != nullptr) {
        format = known->format;
    } else {
        std::uint8_t start[12] = {};
        const auto head = std::span(start, static_cast<std::size_t>(std::min<std::uint64_t>(source.size(), sizeof start)));
        if (!source.read_into(0, head)) return unread();
        format = format_by_signature(head);
    }
    if (!format) return ConversionFailure{ConversionError::SourceNotAnImage, {}};
    if (format == to && retagged_where_it_lies(*format)) {
        return convert_where_it_lies(source, *format, unread, known, target, progress, new_file_mode, written);
    }
    if (format == to) return convert_lossless(source, unread, known, target, progress, new_file_mode, written);
    // Decoded anyway, the image data are checked all the same: libjpeg fills damaged
    // blocks with grey and goes on.
    const auto convert = [&](const ConversionProgress& watched_progress) {
        return convert_between(source, unread, known, *format, *to, target, decode, watched_progress, new_file_mode,
                               written);
    };
    return watching_image_data(source, *format, unread, progress, convert);
}

// Why the analysed file could not be read again. A file that is no longer there, or no
// longer a file, has changed as much as one rewritten.
ConversionFailure from_read(const ReadFailure& failure) {
    switch (failure.error) {
        case ReadError::NotFound:
        case ReadError::IsFolder:
        case ReadError::NotRegular: return {ConversionError::ChangedSinceAnalysis, {}};
        case ReadError::ChangedWhileReading: return {ConversionError::SourceChanged, {}};
        case ReadError::TooLarge: return {ConversionError::SourceTooLargeToHold, {}};
        case ReadError::CannotOpen:
        case ReadError::CannotRead: return {ConversionError::SourceUnreadable, failure.os_reason};
        case ReadError::OutOfMemory: return {ConversionError::OutOfMemory, {}};
        case ReadError::Stopped: return {ConversionError::Cancelled, {}};
    }
    return {ConversionError::SourceUnreadable, failure.os_reason};
}

}  // namespace

std::variant<DecodedPicture, ConversionFailure> decode_picture(std::span<const std::uint8_t> source,
                                                               const ImageInfo& info, Format target) {
#ifdef KORVANE_CORE_CODECS
    const auto read = read_profiles(source);
    const auto* profiles = std::get_if<Profiles>(&read);
    const bool rgb_profile = profiles && profiles->icc && icc_colour_space(*profiles->icc) == IccColourSpace::Rgb;
    auto file = std::make_unique<SpanSource>(source);
    const SourceFailure unread = [] { return ConversionFailure{ConversionError::SourceUnreadable, {}}; };
    std::optional<std::vector<std::uint8_t>> unused;
    auto picture = decoded({{source}, *file, unread}, info, target, PictureDecoder{}, rgb_profile, unused);
    if (auto* made = std::get_if<DecodedPicture>(&picture)) {
        made->rows = std::make_unique<RowsWithSource>(std::move(file), std::move(made->rows));
    }
    return picture;
#else
    (void)source, (void)info, (void)target;
    return ConversionFailure{ConversionError::NoEncoder, {}};
#endif
}

ConversionResult convert_to_300dpi(const AnalysedBytes& source, const std::filesystem::path& target,
                                   const PictureDecoder& decode, const ConversionProgress& progress,
                                   NewFileMode new_file_mode) {
    // A lossless conversion holds the new headers beside the source, a decoder rows of the
    // picture: a machine short of memory hears so, and nothing is written.
    try {
        SpanSource held(source.bytes);
        std::optional<Analysis> written;
        const auto unread = [] { return ConversionFailure{ConversionError::SourceUnreadable, {}}; };
        if (auto failure = convert_source(held, unread, &source.info, target, decode, progress, new_file_mode, written)) {
            return *std::move(failure);
        }
        // Written means accepted, and the acceptance check gave its analysis.
        return *std::move(written);
    } catch (const std::bad_alloc&) {
        return ConversionFailure{ConversionError::OutOfMemory, {}};
    }
}

bool still_as_analysed(const AnalysedFile& source) {
    const auto opened = FileSource::open(source.path);
    const auto* file = std::get_if<FileSource>(&opened);
    return file != nullptr && file->identity() == source.identity;
}

ConversionResult convert_to_300dpi(const AnalysedFile& source, const std::filesystem::path& target,
                                   const PictureDecoder& decode, const ConversionProgress& progress,
                                   NewFileMode new_file_mode) {
    try {
        // Open, so the file read is the one opened to its last piece; the one analysed
        // only while its identity is the one the analysis took.
        auto opened = FileSource::open(source.path);
        if (const auto* failure = std::get_if<ReadFailure>(&opened)) return from_read(*failure);
        FileSource& file = std::get<FileSource>(opened);
        if (file.identity() != source.identity) return ConversionFailure{ConversionError::ChangedSinceAnalysis, {}};
        return convert_to_300dpi(file, target, decode, progress, new_file_mode, &source.info);
    } catch (const std::bad_alloc&) {
        return ConversionFailure{ConversionError::OutOfMemory, {}};
    }
}

ConversionResult convert_to_300dpi(FileSource& source, const std::filesystem::path& target,
                                   const PictureDecoder& decode, const ConversionProgress& progress,
                                   NewFileMode new_file_mode, const ImageInfo* analysed) {
    const auto unread = [&source] {
        const auto failure = source.finish();
        return from_read(failure.value_or(ReadFailure{ReadError::CannotRead, {}}));
    };
    try {
        std::optional<Analysis> written;
        auto failure = convert_source(source, unread, analysed, target, decode, progress, new_file_mode, written);
        // Bytes read from a file that changed meanwhile say nothing of it: that it
        // changed is the reason.
        if (failure && failure->error != ConversionError::Cancelled && !source.unchanged()) return unread();
        if (failure) return *std::move(failure);
        return *std::move(written);
    } catch (const std::bad_alloc&) {
        return ConversionFailure{ConversionError::OutOfMemory, {}};
    }
}

std::optional<ConversionFailure> convert_to_300dpi(std::span<const std::uint8_t> source,
                                                   const std::filesystem::path& target, const PictureDecoder& decode,
                                                   const ConversionProgress& progress, NewFileMode new_file_mode) {
    try {
        auto header = read_image_header(source);
        if (const auto* error = std::get_if<HeaderError>(&header)) {
            // In the order of the conversion's own refusals: a stop asked for before
            // anything, then the target's extension, then the source.
            if (progress && !progress(ConversionStep::Converting, 0)) {
                return ConversionFailure{ConversionError::Cancelled, {}};
            }
            if (!target_format(target)) return ConversionFailure{ConversionError::UnknownExtension, {}};
            return from_header(*error);
        }
        auto converted = convert_to_300dpi(AnalysedBytes{source, std::get<ImageInfo>(std::move(header))}, target,
                                           decode, progress, new_file_mode);
        if (auto* failure = std::get_if<ConversionFailure>(&converted)) return std::move(*failure);
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return ConversionFailure{ConversionError::OutOfMemory, {}};
    }
}

}  // namespace korvane
