/*
 * Takes the Exif and ICC metadata out of a source picture and turns it into the blocks a JPEG or
 * PNG encoder writes. carried_profiles runs first and fills a CarriedProfiles; jpeg_segments_for
 * or png_chunks_for then wraps that in the target's framing. In between, Exif is held without its
 * JPEG identifier and ICC as one uncompressed, joined profile, so either source format can feed
 * either target.
 */
#include "check/core/conversion/carried_profiles.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>

#include "check/core/formats/jpeg_segments.hpp"
#include "check/core/formats/png_chunks.hpp"
#include "check/core/formats/zlib_stream.hpp"
#include "check/core/retag/exif_carry.hpp"
#include "check/core/retag/exif_retag.hpp"

namespace korvane {
namespace {

constexpr std::string_view icc_id{"ICC_PROFILE\0", 12};
// The length is given because a string_view made from the bare literal would stop at the first
// zero byte.
constexpr std::string_view exif_id{"Exif\0\0", 6};
constexpr std::size_t segment_payload_max = 65533;
// An ICC profile larger than this is no profile; inflating stops there.
constexpr std::size_t icc_limit = std::size_t{64} << 20;

bool starts_with(std::span<const std::uint8_t> b, std::string_view id) {
    return b.size() >= id.size() && std::equal(id.begin(), id.end(), b.begin(), [](char c, std::uint8_t x) {
               return static_cast<std::uint8_t>(c) == x;
           });
}

// Joins the ICC profile from the APP2 segments of the header. A file that cannot be walked and one
// without such segments both give nullopt, not a failure.
std::optional<std::vector<std::uint8_t>> jpeg_icc(std::span<const std::uint8_t> bytes) {
    const auto walked = walk_jpeg(bytes);
    const auto* layout = std::get_if<JpegLayout>(&walked);
    if (layout == nullptr) return std::nullopt;
    std::map<int, std::span<const std::uint8_t>> chunks;  // by sequence number
    for (const JpegSegment& s : layout->header) {
        const auto payload = bytes.subspan(s.payload, s.payload_size);
        // Two bytes follow the identifier, the sequence number at index 12 and the count at 13, so
        // a shorter payload is passed over before either is read.
        if (s.marker == 0xE2 && starts_with(payload, icc_id) && payload.size() >= icc_id.size() + 2) {
            // The map puts the pieces in sequence order whatever their order in the file; of two
            // with the same number, emplace keeps the first.
            chunks.emplace(payload[icc_id.size()], payload.subspan(icc_id.size() + 2));
        }
    }
    if (chunks.empty()) return std::nullopt;
    std::vector<std::uint8_t> profile;
    for (const auto& [sequence, data] : chunks) profile.insert(profile.end(), data.begin(), data.end());
    return profile;
}

// Three outcomes: a profile, an empty optional where there is none or the chunks cannot be walked,
// and SourceDamaged where an iCCP chunk is present but malformed or does not inflate within
// icc_limit.
std::variant<std::optional<std::vector<std::uint8_t>>, ConversionFailure> png_icc(std::span<const std::uint8_t> bytes) {
    const auto walked = walk_png_chunks(bytes, PngCrcs::Skip);
    const auto* chunks = std::get_if<std::vector<PngChunk>>(&walked);
    if (chunks == nullptr) return std::optional<std::vector<std::uint8_t>>();
    for (const PngChunk& c : *chunks) {
        if (c.type_name() == "IDAT") break;
        if (c.type_name() != "iCCP") continue;
        const auto data = bytes.subspan(c.data_offset(), c.length);
        const auto name_end = std::find(data.begin(), data.end(), std::uint8_t{0});
        const auto damaged = ConversionFailure{ConversionError::SourceDamaged, {}};
        // The order matters: name_end[1], the compression method, may be read only once a byte is
        // known to follow the name's zero.
        if (name_end == data.end() || name_end + 1 == data.end() || name_end[1] != 0) return damaged;
        // Skips the name, its zero and the method byte: with an 11-byte name the zlib data start
        // at 13.
        const auto compressed = data.subspan(static_cast<std::size_t>(name_end - data.begin()) + 2);
        auto inflated = inflate_bounded(compressed, icc_limit);
        if (!std::holds_alternative<std::vector<std::uint8_t>>(inflated)) return damaged;
        auto profile = std::get<std::vector<std::uint8_t>>(std::move(inflated));
        return std::optional<std::vector<std::uint8_t>>(std::move(profile));
    }
    return std::optional<std::vector<std::uint8_t>>();
}

// `id`, then `numbers`, then `data`, in one buffer of the right size.
std::vector<std::uint8_t> with_id(std::string_view id, std::span<const std::uint8_t> data,
                                  std::span<const std::uint8_t> numbers) {
    std::vector<std::uint8_t> out(id.size() + numbers.size() + data.size());
    std::memcpy(out.data(), id.data(), id.size());
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!numbers.empty()) std::memcpy(out.data() + id.size(), numbers.data(), numbers.size());
    if (!data.empty()) std::memcpy(out.data() + id.size() + numbers.size(), data.data(), data.size());
    return out;
}

}  // namespace

std::variant<CarriedProfiles, ConversionFailure> carried_profiles(
    std::span<const std::uint8_t> source, const std::optional<std::vector<std::uint8_t>>& decoded_icc) {
    CarriedProfiles profiles;
    if (auto exif = find_exif(source)) {
        auto retagged = retag_exif_tiff(*exif);
        if (std::holds_alternative<RetagError>(retagged)) return ConversionFailure{ConversionError::SourceDamaged, {}};
        profiles.exif = std::get<std::vector<std::uint8_t>>(std::move(retagged));
    }
    // For JPEG and PNG the profile comes from the file's own bytes and decoded_icc is ignored,
    // even when the file has none.
    if (starts_as_jpeg(source)) {
        profiles.icc = jpeg_icc(source);
    } else if (starts_as_png(source)) {
        auto icc = png_icc(source);
        if (auto* failure = std::get_if<ConversionFailure>(&icc)) return *failure;
        profiles.icc = std::get<std::optional<std::vector<std::uint8_t>>>(std::move(icc));
    } else {
        profiles.icc = decoded_icc;
    }
    return profiles;
}

std::variant<std::vector<JpegProfileSegment>, ConversionFailure> jpeg_segments_for(const CarriedProfiles& profiles) {
    std::vector<JpegProfileSegment> segments;
    const auto too_large = ConversionFailure{ConversionError::MetadataTooLarge, {}};
    if (profiles.exif) {
        // Leaves room for the 6-byte identifier, so the Exif data may be at most 65527 bytes; they
        // are never split over segments.
        if (profiles.exif->size() > segment_payload_max - exif_id.size()) return too_large;
        segments.push_back({0xE1, with_id(exif_id, *profiles.exif, {})});
    }
    if (profiles.icc && !profiles.icc->empty()) {
        const std::size_t room = segment_payload_max - icc_id.size() - 2;
        // Rounds up. With room for 65519 bytes, a profile of 100000 needs (100000 + 65518) / 65519
        // = 2 segments, of 65519 and 34481 bytes.
        const std::size_t count = (profiles.icc->size() + room - 1) / room;
        // The number and the count are one byte each, and numbering starts at 1, so 255 segments
        // is the most that can be expressed.
        if (count > 255) return too_large;
        for (std::size_t i = 0; i < count; ++i) {
            const auto piece = std::span<const std::uint8_t>(*profiles.icc)
                                   .subspan(i * room, std::min(room, profiles.icc->size() - i * room));
            const std::uint8_t numbers[2] = {static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(count)};
            segments.push_back({0xE2, with_id(icc_id, piece, numbers)});
        }
    }
    return segments;
}

// Cannot report a failure: unlike the JPEG path, it sets no size limit and splits nothing.
std::vector<PngProfileChunk> png_chunks_for(const CarriedProfiles& profiles) {
    std::vector<PngProfileChunk> chunks;
    if (profiles.icc && !profiles.icc->empty()) {
        constexpr std::string_view name{"ICC Profile\0\0", 13};  // the name, its end, method 0
        chunks.push_back({{'i', 'C', 'C', 'P'}, with_id(name, deflate_bytes(*profiles.icc), {})});
    }
    if (profiles.exif) {
        // The eXIf chunk takes the data bare, without the identifier a JPEG segment needs.
        chunks.push_back({{'e', 'X', 'I', 'f'}, *profiles.exif});
    }
    return chunks;
}

}  // namespace korvane
