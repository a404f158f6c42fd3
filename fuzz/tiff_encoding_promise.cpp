// check_tiff_encoding(): any picture the engine decodes, written as a TIFF, reads back as
// what was written, by libtiff and by the engine's own reader alike, its Exif thumbnail
// with it.

#include "fuzz/promises.hpp"

#ifdef KORVANE_CORE_CODECS

#include <algorithm>
#include <memory>
#include <variant>
#include <vector>

#include "core/codecs/decoders.hpp"
#include "core/codecs/stored_rows.hpp"
#include "core/codecs/tiff_encode.hpp"
#include "core/conversion/profiles.hpp"
#include "core/conversion/read_back_check.hpp"
#include "core/conversion/target_capacity.hpp"
#include "core/formats/data_completeness.hpp"
#include "core/formats/image_header.hpp"
#include "core/formats/picture_count.hpp"
#include "core/formats/tiff_ifd.hpp"
#include "tests/codecs/libtiff_reference.hpp"

namespace korvane::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Larger pictures only slow the search down.
constexpr std::uint64_t max_bytes = std::uint64_t{1} << 20;

// Hands on the rows of `inner` and keeps a copy of each, as the encoder reads them.
class RecordedRows final : public RowSource {
public:
    explicit RecordedRows(RowSource& inner) : inner_(inner) {}
    std::uint32_t width() const override { return inner_.width(); }
    std::uint32_t height() const override { return inner_.height(); }
    PixelLayout layout() const override { return inner_.layout(); }
    std::optional<ConversionFailure> read(std::uint8_t* out, std::uint32_t count) override {
        auto failure = inner_.read(out, count);
        if (!failure) recorded.insert(recorded.end(), out, out + std::size_t{count} * row_bytes());
        return failure;
    }
    std::optional<ConversionFailure> restart() override {
        recorded.clear();
        return inner_.restart();
    }
    Bytes recorded;

private:
    RowSource& inner_;
};

// The reasons a decoder may give on the way into a TIFF, which holds every layout a
// decoder hands on: no transparency or CMYK is refused.
bool may_refuse_with(ConversionError e) {
    switch (e) {
        case ConversionError::DecodeFailed:
        case ConversionError::SourceTooLarge:
        case ConversionError::SourceEndsEarly:
        case ConversionError::SeveralPictures: return true;
        default: return false;
    }
}

// The encoder's file in memory, put together as the streamed writer puts it: zeros where
// the head goes, the strips, the head over the zeros.
std::variant<Bytes, ConversionFailure> encoded(RowSource& rows, const TiffProfileTags& tags, const TiffStrips& strips) {
    Bytes file;
    bool reserved = false;
    const TiffOutput out{[&](std::size_t n) {
                             if (reserved || !file.empty()) return false;
                             reserved = true;
                             file.assign(n, 0);
                             return true;
                         },
                         [&](std::span<const std::uint8_t> b) { return file.insert(file.end(), b.begin(), b.end()), true; }};
    auto made = encode_tiff(rows, tags, out, {}, strips);
    if (auto* failure = std::get_if<ConversionFailure>(&made)) return *failure;
    const Bytes& head = std::get<Bytes>(made);
    if (head.size() > file.size()) return ConversionFailure{ConversionError::EncodeFailed, {}};
    std::copy(head.begin(), head.end(), file.begin());
    return file;
}

// `samples` (chunky, 16-bit values big-endian) as libtiff gives a TIFF's: CMYK in ink
// amounts, where the rows hold it as an Adobe CMYK JPEG does (255: no ink).
Bytes as_libtiff_reads(Bytes samples, PixelLayout layout) {
    if (layout.channels == Channels::Cmyk) {
        for (auto& b : samples) b = static_cast<std::uint8_t>(~b);
    }
    return samples;
}

// The bytes the second directory of `tiff`'s main chain points at with
// JPEGInterchangeFormat and its length; nullopt where there is none or they lie outside.
std::optional<Bytes> thumbnail_of(const Bytes& tiff) {
    const auto data = TiffData::open(tiff);
    if (!data) return std::nullopt;
    const auto first = data->ifd(data->first_ifd());
    const Ifd* ifd0 = std::get_if<Ifd>(&first);
    if (ifd0 == nullptr || ifd0->next == 0) return std::nullopt;
    const auto second = data->ifd(ifd0->next);
    const Ifd* ifd1 = std::get_if<Ifd>(&second);
    const IfdEntry* at = ifd1 ? ifd1->find(513) : nullptr;
    const IfdEntry* length = ifd1 ? ifd1->find(514) : nullptr;
    const auto offset = at ? data->unsigned_value(*at) : std::nullopt;
    const auto size = length ? data->unsigned_value(*length) : std::nullopt;
    const auto bytes = offset && size ? slice(tiff, *offset, *size) : std::nullopt;
    if (!bytes) return std::nullopt;
    return Bytes(bytes->begin(), bytes->end());
}

Broken check_written(const Bytes& tiff, const ImageInfo& source, PixelLayout layout, const Bytes& pixels,
                     const Profiles& profiles, const TiffProfileTags& tags) {
    // The thumbnail is the source's stream byte for byte, and no page of its own.
    if (tags.thumbnail && thumbnail_of(tiff) != tags.thumbnail_data) return "the thumbnail changed on its way into the TIFF";
    if (holds_several_pictures(tiff, Format::Tiff)) return "the TIFF written holds more than one picture";
    if (!declares_300dpi(tiff, source.width, source.height)) return "the TIFF written does not read as 300 x 300 DPI";
    const auto header = read_image_header(tiff);
    const auto* info = std::get_if<ImageInfo>(&header);
    if (info == nullptr || info->format != Format::Tiff) return "the TIFF written does not read as a TIFF";

    // The engine's own reader, in the layout it was written in.
    auto made = tiff_rows(tiff);
    auto* rows = std::get_if<std::unique_ptr<RowSource>>(&made);
    if (rows == nullptr) return "the engine's TIFF reader refuses the TIFF written";
    if ((*rows)->layout() != layout) return "the engine's TIFF reader sees another layout than was written";
    Bytes back((*rows)->row_bytes() * (*rows)->height());
    if ((*rows)->read(back.data(), (*rows)->height())) return "the engine's TIFF reader fails on the TIFF written";
    if (back != pixels) return "the engine's TIFF reader gives other pixels than were written";

    const auto libtiff = test::libtiff_read(tiff);
    if (!libtiff) return "libtiff cannot read the TIFF written";
    if (libtiff->width != source.width || libtiff->height != source.height) return "libtiff sees another size";
    if (libtiff->x_resolution != 300 || libtiff->y_resolution != 300 || libtiff->resolution_unit != 2) {
        return "libtiff does not see 300 x 300 per inch";
    }
    if (libtiff->samples_per_pixel != channel_count(layout.channels) || libtiff->bits != layout.bits) {
        return "libtiff sees other samples than were written";
    }
    if (libtiff->samples != as_libtiff_reads(pixels, layout)) return "libtiff gives other pixels than were written";
    if (libtiff->icc != profiles.icc) return "the ICC profile changed on its way into the TIFF";
    if (libtiff->xmp.has_value() != profiles.xmp.has_value()) return "the XMP got lost on its way into the TIFF";
    return std::nullopt;
}

}  // namespace

Broken check_tiff_encoding(std::span<const std::uint8_t> bytes) {
    const auto header = read_image_header(bytes);
    const auto* info = std::get_if<ImageInfo>(&header);
    if (info == nullptr) return std::nullopt;
    // A decoder that holds a whole picture allocates it as it opens.
    if (std::uint64_t{info->width} * info->height * 8 > max_bytes) return std::nullopt;
    // What the conversion refuses before any decoder sees it.
    if ((info->format == Format::Jpeg || info->format == Format::Png) && find_data_fault(bytes)) return std::nullopt;
    if (holds_several_pictures(bytes, info->format)) return std::nullopt;

    // Profiles that cannot be read or carried refuse the conversion; the pixels are still
    // worth the search, so they go on without them.
    Profiles profiles;
    TiffProfileTags tags;
    if (auto read = read_profiles(bytes); auto* found = std::get_if<Profiles>(&read)) {
        auto made = tiff_profile_tags(*found);
        if (auto* carried = std::get_if<TiffProfileTags>(&made)) {
            profiles = std::move(*found);
            tags = std::move(*carried);
        }
    }
    const bool rgb_profile = profiles.icc && icc_colour_space(*profiles.icc) == IccColourSpace::Rgb;

    auto decoded = picture_rows(bytes, info->format, row_limits(Format::Tiff, rgb_profile));
    if (auto* failure = std::get_if<ConversionFailure>(&decoded)) {
        if (!may_refuse_with(failure->error)) return "a decoder refused a TIFF target with a reason a TIFF does not give";
        return std::nullopt;
    }
    RowSource& source = *std::get<std::unique_ptr<RowSource>>(decoded);
    // The conversion refuses a picture whose size is not the header's.
    if (source.width() != info->width || source.height() != info->height) return std::nullopt;
    if (std::uint64_t{source.row_bytes()} * source.height() > max_bytes) return std::nullopt;

    // Strips of 1 to 5 rows on two workers, so that small pictures are cut up too; a tall
    // one into at most 64, since every strip starts a thread of its own (a picture one
    // pixel wide and 27,905 high took 30 s under the sanitizers as 7,000 strips).
    const auto strip_rows = std::max<std::uint32_t>(static_cast<std::uint32_t>(1 + bytes.size() % 5),
                                                    (source.height() + 63) / 64);
    const TiffStrips strips{2, strip_rows};
    RecordedRows rows(source);
    auto written = encoded(rows, tags, strips);
    if (auto* failure = std::get_if<ConversionFailure>(&written)) {
        if (!may_refuse_with(failure->error)) return "the TIFF encoder failed on a picture it holds";
        return std::nullopt;
    }
    if (rows.recorded.size() != source.row_bytes() * source.height()) return "the encoder did not read every row once";
    return check_written(std::get<Bytes>(written), *info, source.layout(), rows.recorded, profiles, tags);
}

}  // namespace korvane::fuzz

#else

namespace korvane::fuzz {

Broken check_tiff_encoding(std::span<const std::uint8_t>) { return std::nullopt; }

}  // namespace korvane::fuzz

#endif
