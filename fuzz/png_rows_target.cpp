// Any bytes as a PNG on its way to a JPEG: the engine's own row reader and libpng's agree
// on every file. Both fail alike, or both give the same rows; and the strips read again
// from the starts the own reader kept give those rows once more.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "core/codecs/decoders.hpp"

namespace {

using korvane::ConversionError;
using korvane::RowSource;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "BROKEN PROMISE: %s\n", what);
    std::abort();
}

// Pictures larger than this are not read: they only slow the search down.
constexpr std::size_t max_bytes = std::size_t{1} << 20;

struct Read {
    std::optional<ConversionError> failure;
    std::vector<std::uint8_t> pixels;
    std::unique_ptr<RowSource> rows;
    bool strips = false;  // it keeps strip starts (the own reader reads the image data)
};

// The rows of `file`, one band of 3 rows at a time; the own reader keeps a start every
// 2 rows.
Read read(std::span<const std::uint8_t> file, korvane::PngRowReader reader) {
    Read r;
    auto made = korvane::png_rows(file, korvane::RowLimits{}, reader);
    if (auto* f = std::get_if<korvane::ConversionFailure>(&made)) {
        r.failure = f->error;
        return r;
    }
    r.rows = std::move(std::get<std::unique_ptr<RowSource>>(made));
    if (r.rows->row_bytes() * r.rows->height() > max_bytes) return r;
    if (reader == korvane::PngRowReader::Own) r.strips = r.rows->keep_strip_starts(2);
    r.pixels.resize(r.rows->row_bytes() * r.rows->height());
    for (std::uint32_t y = 0; y < r.rows->height() && !r.failure; y += 3) {
        const std::uint32_t n = std::min<std::uint32_t>(3, r.rows->height() - y);
        if (const auto f = r.rows->read(r.pixels.data() + r.rows->row_bytes() * y, n)) r.failure = f->error;
    }
    return r;
}

}  // namespace

// The pixels IHDR claims (it is the first chunk of any PNG the readers take).
std::uint64_t claimed_pixels(std::span<const std::uint8_t> file) {
    if (file.size() < 24) return 0;
    const auto be32 = [&](std::size_t at) {
        return (std::uint32_t{file[at]} << 24) | (std::uint32_t{file[at + 1]} << 16) | (std::uint32_t{file[at + 2]} << 8) | file[at + 3];
    };
    return std::uint64_t{be32(16)} * be32(20);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    // Both readers allocate a few rows as they open: a row of a gigabyte would only find
    // the fuzzer's memory limit.
    if (claimed_pixels(file) * 8 > max_bytes) return 0;
    const Read own = read(file, korvane::PngRowReader::Own);
    const Read libpng = read(file, korvane::PngRowReader::Libpng);
    for (const Read* r : {&own, &libpng}) {
        if (r->rows && r->rows->row_bytes() * r->rows->height() > max_bytes) return 0;
    }
    if (own.failure != libpng.failure) broken("the own reader and libpng's end differently");
    if (own.failure) return 0;
    if (own.pixels != libpng.pixels) broken("the own reader's rows are not libpng's");
    if (!own.strips) return 0;  // libpng reads this layout in both
    RowSource& rows = *own.rows;
    std::vector<std::uint8_t> again;
    for (std::uint32_t first = 0; first < rows.height(); first += 2) {
        const std::uint32_t count = std::min<std::uint32_t>(2, rows.height() - first);
        auto strip = rows.strip(first, count);
        if (!strip) broken("no strip after a whole first read");
        again.resize(rows.row_bytes() * count);
        if (strip->read(again.data(), count)) broken("a strip read again fails");
        if (!std::equal(again.begin(), again.end(), own.pixels.begin() + static_cast<std::ptrdiff_t>(rows.row_bytes() * first))) {
            broken("a strip read again differs");
        }
    }
    return 0;
}
