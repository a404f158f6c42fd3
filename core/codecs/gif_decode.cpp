// A GIF's one picture decoded with giflib onto its logical screen, its file read front to
// back a piece at a time.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>

#include "core/codecs/banded_rows.hpp"
#include "core/codecs/source_reading.hpp"
#include "core/codecs/stored_rows.hpp"

namespace korvane {
namespace {

// What giflib's UserData points to: `file` knows the size, `reader` the position, and read_from()
// needs both.
struct Input {
    SharedSource* file;
    SequentialReader reader;
};

// As many of the `count` bytes as the file still has.
int read_from(GifFileType* gif, GifByteType* out, int count) {
    auto& in = *static_cast<Input*>(gif->UserData);
    const std::uint64_t left = in.file->size() - std::min(in.file->size(), in.reader.position());
    // A negative count asks for nothing, and a count past the end is cut: 255 wanted with 10 left
    // reads 10. giflib sees the short count and reports the error itself.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count < 0 ? 0 : static_cast<std::uint64_t>(count), left));
    if (!in.reader.read(std::span(out, n))) return 0;
    return static_cast<int>(n);
}

// Closes the giflib handle on each return path of gif_rows(). A close error is dropped, since the
// decoding has by then settled the result.
struct GifClose {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// The entry of a screen pixel that the picture does not cover: transparent black.
constexpr int uncovered = 256;

class GifRows final : public BandedRows {
public:
    GifRows(std::uint32_t width, std::uint32_t height, PixelLayout layout, std::vector<std::uint16_t> entries,
            std::array<std::array<std::uint8_t, 3>, 256> colours, int transparent)
        : BandedRows(width, height, layout), entries_(std::move(entries)), colours_(colours),
          transparent_(transparent) {}

protected:
    std::optional<ConversionFailure> decode_band(std::uint32_t first, std::vector<std::uint8_t>& band,
                                                 std::uint32_t& rows) override {
        // The last band is shorter: 600 rows come as 256, 256 and 88.
        rows = std::min<std::uint32_t>(256, height() - first);
        band.resize(std::size_t{rows} * row_bytes());
        std::uint8_t* out = band.data();
        const bool grey = layout().channels == Channels::Grey || layout().channels == Channels::GreyAlpha;
        const bool alpha = layout().channels == Channels::GreyAlpha || layout().channels == Channels::Rgba;
        const std::uint16_t* in = entries_.data() + std::size_t{first} * width();
        for (std::size_t i = 0; i < std::size_t{rows} * width(); ++i) {
            const int e = in[i];
            static constexpr std::array<std::uint8_t, 3> none{};
            const auto& c = e == uncovered ? none : colours_[static_cast<std::size_t>(e)];
            *out++ = c[0];
            // One channel stands for all three when grey: gif_rows() picks a grey layout only if
            // each colour in use has equal channels.
            if (!grey) *out++ = c[1], *out++ = c[2];
            // Only alpha is cleared for the transparent entry; its colour bytes stay. With
            // transparent_ at -1 no entry matches.
            if (alpha) *out++ = e == uncovered || e == transparent_ ? 0 : 0xFF;
        }
        return std::nullopt;
    }

private:
    // One entry a screen pixel, row by row. Sixteen bits, because `uncovered` does not fit beside
    // the 256 colour indices in eight.
    std::vector<std::uint16_t> entries_;
    std::array<std::array<std::uint8_t, 3>, 256> colours_;
    int transparent_;
};

}  // namespace

// The source may end with this call, since the other overload decodes the whole picture before it
// returns and the rows keep only the entries and colours.
RowSourceResult gif_rows(std::span<const std::uint8_t> file) {
    SpanSource source(file);
    return gif_rows(source);
}

// The picture is decoded here, whole, while `source` is read once front to back.
RowSourceResult gif_rows(ByteSource& source) {
    const ConversionFailure failed{ConversionError::DecodeFailed, {}};
    SharedSource file(source);
    // Declared before `gif`, so it is destroyed after it: giflib holds a pointer to it until the
    // handle is closed.
    Input input{&file, SequentialReader(file)};
    int error = 0;
    std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&input, read_from, &error));
    if (!gif) return failed;
    const auto width = static_cast<std::uint32_t>(std::max(0, gif->SWidth));
    const auto height = static_cast<std::uint32_t>(std::max(0, gif->SHeight));
    if (width == 0 || height == 0) return failed;
    // Below 2^16 a side: no overflow. Two bytes an entry while decoding, four a pixel out.
    if (std::int64_t{width} * height * 4 > decoded_limit_bytes) {
        return ConversionFailure{ConversionError::SourceTooLarge, {}};
    }

    std::vector<std::uint16_t> entries;
    std::array<std::array<std::uint8_t, 3>, 256> colours{};
    // -1 means no transparent colour. A graphics control block comes before the picture it applies
    // to, so its index waits in pending_transparent until the image descriptor.
    int transparent = -1, pending_transparent = -1;
    bool have_picture = false;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) {
            // Past the picture, a damaged tail is what every viewer passes over.
            if (have_picture) break;
            return failed;
        }
        if (record == TERMINATE_RECORD_TYPE) break;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
                if (have_picture) break;
                return failed;
            }
            // block[0] is the length of the data after it, so it must be at least 4 before
            // block[4] is read. Bit 0 of block[1] says whether that index counts; a later block
            // without it sets -1 again.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                pending_transparent = (block[1] & 1) ? block[4] : -1;
            }
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                    if (have_picture) break;
                    return failed;
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) return failed;
        // A second picture refuses the whole file before its descriptor is read, so an animation
        // is not cut down to its first frame.
        if (have_picture) return ConversionFailure{ConversionError::SeveralPictures, {}};
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return failed;
        const GifImageDesc& desc = gif->Image;
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!map || desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) return failed;
        const int colour_count = std::clamp(map->ColorCount, 0, 256);
        for (int i = 0; i < colour_count; ++i) {
            colours[static_cast<std::size_t>(i)] = {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
        }
        transparent = pending_transparent;

        // The picture may be smaller than the screen: 10 x 10 pixels inside a 20 x 20 screen leave
        // 300 entries `uncovered`.
        entries.assign(std::size_t{width} * height, uncovered);
        std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
        // Interlaced rows come in four passes.
        static constexpr int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        const int passes = desc.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int step = desc.Interlace ? steps[pass] : 1;
            // For 10 interlaced rows the passes give 0, 8; then 4; then 2, 6; then 1, 3, 5, 7, 9.
            for (int r = desc.Interlace ? starts[pass] : 0; r < desc.Height; r += step) {
                if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) {
                    return ConversionFailure{ConversionError::SourceEndsEarly, {}};
                }
                const std::int64_t y = std::int64_t{desc.Top} + r;
                // A row below the screen is dropped only after DGifGetLine has read it, since the
                // lines come in sequence and with interlacing later ones may lie higher up.
                if (y >= height) continue;
                for (int x = 0; x < desc.Width && std::int64_t{desc.Left} + x < width; ++x) {
                    // An index past the colour table finds black there, as in most viewers.
                    entries[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(desc.Left + x)] =
                        line[static_cast<std::size_t>(x)];
                }
            }
        }
        have_picture = true;
    }
    if (!have_picture) return failed;

    // The layout from the entries used: transparency only where a pixel is transparent.
    std::array<bool, 257> used{};
    for (const std::uint16_t e : entries) used[e] = true;
    // A transparent index that no pixel uses adds no alpha channel. The test for >= 0 comes first,
    // as -1 would index far outside `used`.
    const bool alpha = used[uncovered] || (transparent >= 0 && used[static_cast<std::size_t>(transparent)]);
    // The transparent colour counts too: its pixels keep their colour, as in ImageMagick.
    bool all_grey = true;
    for (int i = 0; i < 256; ++i) {
        const auto& c = colours[static_cast<std::size_t>(i)];
        // Colours in the table that no pixel uses do not count, so a grey picture with a red entry
        // left over is still grey.
        if (used[static_cast<std::size_t>(i)]) all_grey = all_grey && c[0] == c[1] && c[1] == c[2];
    }
    const bool as_grey = all_grey;
    const Channels channels = as_grey ? (alpha ? Channels::GreyAlpha : Channels::Grey)
                                      : (alpha ? Channels::Rgba : Channels::Rgb);
    return std::unique_ptr<RowSource>(std::make_unique<GifRows>(width, height, PixelLayout{channels, 8},
                                                                std::move(entries), colours, transparent));
}

}  // namespace korvane
