// Any bytes as a TIFF, BMP, GIF or WebP (the first bytes choose, as they do for the header
// reader) on their way to a JPEG, a PNG and a TIFF: no decoder reads past its input or crashes,
// each gives a whole picture of the size it claims or one of the reasons it may give, and
// the rows read again from the top are the rows read the first time.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "core/codecs/stored_rows.hpp"
#include "core/conversion/target_capacity.hpp"
#include "core/formats/image_header.hpp"

namespace {

using korvane::ConversionError;
using korvane::Format;
using korvane::RowSource;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "BROKEN PROMISE: %s\n", what);
    std::abort();
}

// Pictures larger than this are not read: they only slow the search down.
constexpr std::uint64_t max_bytes = std::uint64_t{1} << 20;

bool may_refuse_with(ConversionError e) {
    switch (e) {
        case ConversionError::DecodeFailed:
        case ConversionError::SourceTooLarge:
        case ConversionError::SourceEndsEarly:
        case ConversionError::SeveralPictures:
        case ConversionError::JpegCannotHoldTransparency:
        case ConversionError::PngCannotHoldCmyk: return true;
        default: return false;
    }
}

korvane::RowSourceResult stored(std::span<const std::uint8_t> file, Format format) {
    switch (format) {
        case Format::Tiff: return korvane::tiff_rows(file);
        case Format::Bmp: return korvane::bmp_rows(file);
        case Format::Gif: return korvane::gif_rows(file);
        case Format::Webp: return korvane::webp_rows(file);
        default: return korvane::ConversionFailure{ConversionError::SourceNotAnImage, {}};
    }
}

// Every row, three at a time; the failure that ended them, if any.
std::optional<ConversionError> read_all(RowSource& rows, std::vector<std::uint8_t>& pixels) {
    pixels.assign(rows.row_bytes() * rows.height(), 0);
    for (std::uint32_t y = 0; y < rows.height(); y += 3) {
        const std::uint32_t n = std::min<std::uint32_t>(3, rows.height() - y);
        if (const auto f = rows.read(pixels.data() + rows.row_bytes() * y, n)) return f->error;
    }
    return std::nullopt;
}

void check(std::span<const std::uint8_t> file, const korvane::ImageInfo& info, const korvane::RowLimits& limits) {
    auto made = stored(file, info.format);
    if (auto* f = std::get_if<korvane::ConversionFailure>(&made)) {
        if (!may_refuse_with(f->error)) broken("a decoder refused with a reason it does not give");
        return;
    }
    auto fitted = korvane::rows_for_target(std::move(std::get<std::unique_ptr<RowSource>>(made)), limits);
    if (auto* f = std::get_if<korvane::ConversionFailure>(&fitted)) {
        if (!may_refuse_with(f->error)) broken("a target refused with a reason it does not give");
        return;
    }
    RowSource& rows = *std::get<std::unique_ptr<RowSource>>(fitted);
    if (rows.width() == 0 || rows.height() == 0) broken("a picture without pixels");
    if (std::uint64_t{rows.row_bytes()} * rows.height() > max_bytes) return;
    std::vector<std::uint8_t> first, again;
    const auto failure = read_all(rows, first);
    if (failure && !may_refuse_with(*failure)) broken("the rows ended with a reason they do not give");
    if (rows.restart()) return;
    const auto second = read_all(rows, again);
    if (second != failure) broken("reading again from the top ends differently");
    if (!failure && first != again) broken("reading again from the top gives other rows");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    const auto header = korvane::read_image_header(file);
    const auto* info = std::get_if<korvane::ImageInfo>(&header);
    if (!info || info->format == Format::Jpeg || info->format == Format::Png) return 0;
    // A decoder that holds a whole picture allocates it as it opens: the claimed size
    // would only find the fuzzer's memory limit.
    if (std::uint64_t{info->width} * info->height * 8 > max_bytes) return 0;
    for (const Format target : {Format::Jpeg, Format::Png, Format::Tiff}) {
        for (const bool rgb_profile : {false, true}) check(file, *info, korvane::row_limits(target, rgb_profile));
    }
    return 0;
}
