// The conversion's one mapping of the lower layers' codes, row by row: each code of the
// header reader, a walk or a retag, and the atomic write, and the conversion's code it
// becomes. A code added below without its row here fails the coverage check.
#include "core/conversion/error_mapping.hpp"

#include <gtest/gtest.h>

#include <array>
#include <system_error>
#include <utility>

namespace korvane {
namespace {

using C = ConversionError;

template <typename From, std::size_t n>
void expect_every_code_once(const std::array<std::pair<From, C>, n>& rows, From last) {
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(last) + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].first, static_cast<From>(i)) << i;
}

TEST(ErrorMapping, HeaderErrors) {
    constexpr std::array<std::pair<HeaderError, C>, 4> rows{{
        {HeaderError::NotAnImage, C::SourceNotAnImage},
        {HeaderError::Damaged, C::SourceDamaged},
        // Texts that would inflate past the limit are refused as such, as the analysis does.
        {HeaderError::TextTooLarge, C::PngTextTooLarge},
        {HeaderError::TextsTooLarge, C::PngTextsTooLarge},
    }};
    expect_every_code_once(rows, HeaderError::TextsTooLarge);
    for (const auto& [from, to] : rows) EXPECT_EQ(conversion_error(from), to) << static_cast<int>(from);
}

TEST(ErrorMapping, WalkAndRetagErrors) {
    constexpr std::array<std::pair<StructureError, C>, 8> rows{{
        {StructureError::UnsupportedFormat, C::SourceNotAnImage},
        {StructureError::Damaged, C::SourceDamaged},
        {StructureError::EndsEarly, C::SourceEndsEarly},
        // Metadata that cannot be written again at its size is no damaged source.
        {StructureError::MetadataTooLarge, C::MetadataTooLarge},
        {StructureError::NoResolutionField, C::NoResolutionField},
        {StructureError::TextTooLarge, C::PngTextTooLarge},
        {StructureError::TextsTooLarge, C::PngTextsTooLarge},
        {StructureError::ExtendedXmpNotWhole, C::ExtendedXmpNotWhole},
    }};
    expect_every_code_once(rows, StructureError::ExtendedXmpNotWhole);
    for (const auto& [from, to] : rows) EXPECT_EQ(conversion_error(from), to) << static_cast<int>(from);
}

TEST(ErrorMapping, WriteErrorsKeepTheSystemsReason) {
    constexpr std::array<std::pair<WriteError, C>, 16> rows{{
        {WriteError::TargetNotRegular, C::TargetNotRegular},
        {WriteError::TargetHardLinked, C::TargetHardLinked},
        {WriteError::TargetLinkLoop, C::TargetLinkLoop},
        {WriteError::TargetLinkDangling, C::TargetLinkDangling},
        {WriteError::CannotCreate, C::CannotCreate},
        {WriteError::NameTooLong, C::NameTooLong},
        {WriteError::CannotWrite, C::CannotWrite},
        {WriteError::CannotKeepAttributes, C::CannotKeepAttributes},
        {WriteError::NotDeclared300, C::NotDeclared300},
        {WriteError::ReadBackIoError, C::ReadBackIoError},
        {WriteError::ReadBackDiffers, C::ReadBackDiffers},
        {WriteError::CannotReplace, C::CannotReplace},
        {WriteError::FolderNotFlushed, C::FolderNotFlushed},
        {WriteError::Abandoned, C::EncodeFailed},
        {WriteError::SourceUnreadable, C::SourceUnreadable},
        {WriteError::Cancelled, C::Cancelled},
    }};
    expect_every_code_once(rows, WriteError::Cancelled);
    const auto no_space = std::make_error_code(std::errc::no_space_on_device);
    for (const auto& [from, to] : rows) {
        const ConversionFailure failure = conversion_failure({from, no_space});
        EXPECT_EQ(failure.error, to) << static_cast<int>(from);
        // A cancelled write is the user's doing; whatever the system said on the way out is not.
        EXPECT_EQ(failure.os_reason, from == WriteError::Cancelled ? std::error_code() : no_space)
            << static_cast<int>(from);
    }
}

}  // namespace
}  // namespace korvane
