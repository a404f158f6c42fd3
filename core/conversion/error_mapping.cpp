/*
 * Translates error codes of the header reader, the structure walk and the atomic write into
 * conversion errors. Each of the three public functions hands its own constant table and its own
 * fallback to one shared lookup. Codes about the source fall back to SourceDamaged, codes about
 * the write to CannotWrite. The tables never change, so calls depend on no order and on no earlier
 * call.
 */
#include "core/conversion/error_mapping.hpp"

#include <array>
#include <utility>

namespace korvane {
namespace {

// The type of the code and the number of rows are both deduced from the table, so a table of one
// enumeration cannot be searched with a code of another.
template <typename From, std::size_t n>
ConversionError mapped(const std::array<std::pair<From, ConversionError>, n>& table, From from,
                       ConversionError otherwise) {
    for (const auto& [each, to] : table) {
        // The first matching row wins.
        if (each == from) return to;
    }
    // Reached for a code without a row; a newly added code compiles without one and lands here.
    return otherwise;
}

// TextTooLarge and TextsTooLarge stay apart because the user reads different limits: 16 MiB for
// one compressed text, 64 MiB for all of them together.
constexpr std::array<std::pair<HeaderError, ConversionError>, 4> from_header{{
    {HeaderError::NotAnImage, ConversionError::SourceNotAnImage},
    {HeaderError::Damaged, ConversionError::SourceDamaged},
    {HeaderError::TextTooLarge, ConversionError::PngTextTooLarge},
    {HeaderError::TextsTooLarge, ConversionError::PngTextsTooLarge},
}};

// A file whose new metadata would not fit is no damaged source: it says what does not fit.
constexpr std::array<std::pair<StructureError, ConversionError>, 8> from_structure{{
    {StructureError::UnsupportedFormat, ConversionError::SourceNotAnImage},
    {StructureError::Damaged, ConversionError::SourceDamaged},
    {StructureError::EndsEarly, ConversionError::SourceEndsEarly},
    {StructureError::MetadataTooLarge, ConversionError::MetadataTooLarge},
    {StructureError::NoResolutionField, ConversionError::NoResolutionField},
    {StructureError::TextTooLarge, ConversionError::PngTextTooLarge},
    {StructureError::TextsTooLarge, ConversionError::PngTextsTooLarge},
    {StructureError::ExtendedXmpNotWhole, ConversionError::ExtendedXmpNotWhole},
}};

// The write's codes are a conversion's too; a producer that gave up has its own reason,
// which the conversion gives before this one (EncodeFailed only where it has none).
constexpr std::array<std::pair<WriteError, ConversionError>, 16> from_write{{
    {WriteError::TargetNotRegular, ConversionError::TargetNotRegular},
    {WriteError::TargetHardLinked, ConversionError::TargetHardLinked},
    {WriteError::TargetLinkLoop, ConversionError::TargetLinkLoop},
    {WriteError::TargetLinkDangling, ConversionError::TargetLinkDangling},
    {WriteError::CannotCreate, ConversionError::CannotCreate},
    {WriteError::NameTooLong, ConversionError::NameTooLong},
    {WriteError::CannotWrite, ConversionError::CannotWrite},
    {WriteError::CannotKeepAttributes, ConversionError::CannotKeepAttributes},
    {WriteError::NotDeclared300, ConversionError::NotDeclared300},
    {WriteError::ReadBackIoError, ConversionError::ReadBackIoError},
    {WriteError::ReadBackDiffers, ConversionError::ReadBackDiffers},
    {WriteError::CannotReplace, ConversionError::CannotReplace},
    {WriteError::FolderNotFlushed, ConversionError::FolderNotFlushed},
    {WriteError::Abandoned, ConversionError::EncodeFailed},
    {WriteError::SourceUnreadable, ConversionError::SourceUnreadable},
    {WriteError::Cancelled, ConversionError::Cancelled},
}};

}  // namespace

ConversionError conversion_error(HeaderError error) {
    return mapped(from_header, error, ConversionError::SourceDamaged);
}

// EndsEarly, for example, becomes SourceEndsEarly, so the user reads that the image data are
// incomplete and not merely that the file is damaged.
ConversionError conversion_error(StructureError error) {
    return mapped(from_structure, error, ConversionError::SourceDamaged);
}

ConversionFailure conversion_failure(const WriteFailure& failure) {
    // The fallback blames the write, since by this point the failure comes from making the new
    // file.
    const ConversionError error = mapped(from_write, failure.error, ConversionError::CannotWrite);
    return {error, error == ConversionError::Cancelled ? std::error_code() : failure.os_reason};
}

}  // namespace korvane
