#include "check/core/conversion/conversion.hpp"

#include "check/core/write/atomic_write.hpp"
#include "check/core/retag/exif_carry.hpp"
#include "check/core/formats/image_header.hpp"
#include "check/core/write/read_back_check.hpp"
#include "check/core/retag/retag.hpp"
#include "check/core/conversion/target_format.hpp"

namespace korvane {
namespace {

ConversionError from_retag(RetagError error) {
    switch (error) {
        case RetagError::UnsupportedFormat: return ConversionError::SourceNotAnImage;
        case RetagError::Damaged: return ConversionError::SourceDamaged;
        case RetagError::EndsEarly: return ConversionError::SourceEndsEarly;
        case RetagError::MetadataTooLarge: return ConversionError::MetadataTooLarge;
    }
    return ConversionError::SourceDamaged;
}

ConversionFailure from_write(const WriteFailure& failure) {
    switch (failure.error) {
        case WriteError::CannotCreate: return {ConversionError::CannotCreate, failure.os_reason};
        case WriteError::CannotWrite: return {ConversionError::CannotWrite, failure.os_reason};
        case WriteError::ReadBackFailed: return {ConversionError::ReadBackFailed, failure.os_reason};
        case WriteError::CannotReplace: return {ConversionError::CannotReplace, failure.os_reason};
    }
    return {ConversionError::CannotWrite, failure.os_reason};
}

// The new file's bytes: lossless when the formats match, else encoded again with the
// source's Exif carried over, then retagged so that every path declares the same.
std::variant<std::vector<std::uint8_t>, ConversionFailure> converted_bytes(std::span<const std::uint8_t> source,
                                                                           const ImageInfo& info, Format to,
                                                                           const Reencoder& reencode) {
    if (info.format == to) {
        auto retagged = retag_to_300dpi(source);
        if (const auto* error = std::get_if<RetagError>(&retagged)) return ConversionFailure{from_retag(*error), {}};
        return std::get<std::vector<std::uint8_t>>(std::move(retagged));
    }
    if (!reencode) return ConversionFailure{ConversionError::NoEncoder, {}};
    auto encoded = reencode(source, info, to);
    if (const auto* failure = std::get_if<ConversionFailure>(&encoded)) return *failure;
    std::vector<std::uint8_t> bytes = std::get<std::vector<std::uint8_t>>(std::move(encoded));
    if (const auto exif = find_exif(source)) {
        auto carried = with_exif(bytes, *exif);
        if (const auto* error = std::get_if<RetagError>(&carried)) return ConversionFailure{from_retag(*error), {}};
        bytes = std::get<std::vector<std::uint8_t>>(std::move(carried));
    }
    auto retagged = retag_to_300dpi(bytes);
    if (const auto* error = std::get_if<RetagError>(&retagged)) {
        // The source's Exif is the one part of these bytes not made by the writer.
        return ConversionFailure{*error == RetagError::MetadataTooLarge ? ConversionError::MetadataTooLarge
                                                                        : ConversionError::SourceDamaged,
                                 {}};
    }
    return std::get<std::vector<std::uint8_t>>(std::move(retagged));
}

}  // namespace

std::optional<ConversionFailure> convert_to_300dpi(std::span<const std::uint8_t> source,
                                                   const std::filesystem::path& target, const Reencoder& reencode,
                                                   const ConversionProgress& progress) {
    const auto go_on = [&progress](double fraction) { return !progress || progress(fraction); };
    if (!go_on(0)) return ConversionFailure{ConversionError::Cancelled, {}};
    const auto to = target_format(target);
    if (!to) return ConversionFailure{ConversionError::UnknownExtension, {}};

    const auto header = read_image_header(source);
    if (const auto* error = std::get_if<HeaderError>(&header)) {
        return ConversionFailure{*error == HeaderError::NotAnImage ? ConversionError::SourceNotAnImage
                                                                   : ConversionError::SourceDamaged,
                                 {}};
    }
    const ImageInfo& info = std::get<ImageInfo>(header);
    // A cut-off file would decode to a half-grey picture, and a PNG chunk length is
    // allocated as claimed: the lossless retag and the re-encoder each walk the data and
    // refuse such faults before anything else reads them, so the walk (for a PNG a CRC
    // over all its image data) is made once.
    auto bytes = converted_bytes(source, info, *to, reencode);
    if (const auto* failure = std::get_if<ConversionFailure>(&bytes)) return *failure;

    // The last moment at which stopping leaves nothing behind.
    if (!go_on(0.9)) return ConversionFailure{ConversionError::Cancelled, {}};
    const auto accept = [&info](std::span<const std::uint8_t> back) {
        return declares_300dpi(back, info.width, info.height);
    };
    if (const auto failure = replace_file_atomically(target, std::get<std::vector<std::uint8_t>>(bytes), accept)) {
        return from_write(*failure);
    }
    go_on(1);
    return std::nullopt;
}

}  // namespace korvane
