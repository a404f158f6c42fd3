// A TIFF's first directory decoded with libtiff from its file, a strip or a row of tiles at a time:
// libtiff undoes the compression and the predictor, the engine unpacks the samples.
#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>

#include "core/codecs/banded_rows.hpp"
#include "core/codecs/source_reading.hpp"
#include "core/codecs/stored_rows.hpp"

namespace korvane {
namespace {

// The file, read a piece at a time as libtiff's client procedures ask for it; never
// mapped, so that libtiff holds no more of it than the strip or tile it decodes.
struct SourceFile {
    explicit SourceFile(ByteSource& file) : source(file) {}
    SharedSource source;
    // libtiff's place in the file, moved by read_proc and seek_proc. It may lie past the end.
    std::uint64_t at = 0;
};

// Gives what is left where fewer than `size` bytes remain, 0 at or past the end, and -1 where the
// source fails; the position moves only when the read succeeds.
tmsize_t read_proc(thandle_t handle, void* out, tmsize_t size) {
    auto& f = *static_cast<SourceFile*>(handle);
    if (size <= 0 || f.at >= f.source.size()) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), f.source.size() - f.at);
    if (!f.source.read(f.at, std::span(static_cast<std::uint8_t*>(out), static_cast<std::size_t>(n)))) return -1;
    f.at += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t write_proc(thandle_t, void*, tmsize_t) { return -1; }
// `offset` is unsigned, so a sum that would pass 64 bits is refused and the position kept. A place
// past the end is accepted, and read_proc then gives 0 bytes there.
toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
    auto& f = *static_cast<SourceFile*>(handle);
    const std::uint64_t base = whence == SEEK_CUR ? f.at : whence == SEEK_END ? f.source.size() : 0;
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    f.at = base + offset;
    return f.at;
}
// Nothing to release: the SourceFile belongs to the object that holds the TIFF.
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t handle) { return static_cast<SourceFile*>(handle)->source.size(); }
// 0 tells libtiff that the file cannot be mapped, which sends its reads through read_proc.
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

// libtiff's messages are English and would go to standard error: the reason a user reads
// is the engine's own.
int stay_quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// TIFFClose still calls the client procedures with their handle, so the SourceFile has to outlive
// the TIFF.
struct TiffClose {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// How the stored samples become the rows' channels.
struct Unpacking {
    // As the file's tags give them, but for YCbCr in JPEG, whose photometric tiff_rows() changes
    // to RGB once libtiff is told to convert it.
    std::uint16_t bps = 8, spp = 1, photometric = PHOTOMETRIC_MINISBLACK;
    // Each sample in a plane of its own, rather than the samples of a pixel side by side.
    bool separate = false;
    int colours = 1;     // stored colour samples: 1 (grey, palette index), 3 or 4
    int alpha = -1;      // the sample that holds alpha, or -1
    // The colours are premultiplied by the alpha; set only together with `alpha`.
    bool associated = false;
    // Bits of a sample in the rows, 8 or 16. For a palette they follow from the colour map, not
    // from bps.
    unsigned out_bits = 8;
    std::array<std::vector<std::uint16_t>, 3> colormap;  // scaled to out_bits
};

class TiffRows final : public BandedRows {
public:
    TiffRows(std::unique_ptr<SourceFile> file, std::unique_ptr<TIFF, TiffClose> tif, std::uint32_t width,
             std::uint32_t height, PixelLayout layout, Unpacking unpacking)
        : BandedRows(width, height, layout), file_(std::move(file)), tif_(std::move(tif)),
          u_(std::move(unpacking)) {}

    // Sets the band's geometry up; false where libtiff's sizes contradict the picture.
    std::optional<ConversionFailure> set_up() {
        // Has to run once before the first decode_band(), which divides by band_; that is 0 until
        // here.
        TIFF* tif = tif_.get();
        tiled_ = TIFFIsTiled(tif) != 0;
        if (tiled_) {
            // For tiles a band is one row of tiles, so its height is the tile's.
            if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width_) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &band_)) {
                return failed();
            }
            if (tile_width_ == 0 || band_ == 0) return failed();
            tile_bytes_ = TIFFTileSize64(tif);
            tile_row_bytes_ = TIFFTileRowSize64(tif);
            // Rounded up, so that a last tile reaching over the right edge counts: 1000 pixels in
            // tiles of 256 give 1255 / 256 = 4.
            tiles_across_ = (std::uint64_t{width()} + tile_width_ - 1) / tile_width_;
            // Takes in the padding right of the picture: 4 tiles of 256 RGB pixels at 8 bits make
            // rows of 3072 bytes, for a picture 1000 pixels wide as well.
            plane_row_bytes_ = tiles_across_ * tile_row_bytes_;
            // read_tiles() copies band_ rows out of each decoded tile, so a tile must hold that
            // many.
            if (tile_bytes_ == 0 || tile_row_bytes_ == 0 || tile_bytes_ / tile_row_bytes_ < band_) return failed();
        } else {
            band_ = 0;
            // A file without RowsPerStrip gets the standard's default, 2^32 - 1: the whole picture
            // in one strip. The clamp to the height below makes a usable number of it.
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band_);
            if (band_ == 0) return failed();
            plane_row_bytes_ = TIFFScanlineSize64(tif);
        }
        // Bites only where one strip or tile is taller than the picture; there is then a single
        // band, starting at row 0, so the rounding in decode_band() still finds its top.
        band_ = std::min(band_, height());
        // What one band takes as stored, for every plane: within the limit of the picture.
        const std::uint64_t planes = u_.separate ? u_.spp : 1;
        // Divided instead of multiplied, so that sizes taken from the file cannot overflow the
        // test. Neither divisor is 0: tiff_rows() has refused an empty picture and 0 samples.
        // tile_bytes_ stays 0 for strips and passes.
        if (plane_row_bytes_ == 0 || plane_row_bytes_ > std::uint64_t(decoded_limit_bytes) / band_ / planes ||
            tile_bytes_ > std::uint64_t(decoded_limit_bytes)) {
            return ConversionFailure{ConversionError::SourceTooLarge, {}};
        }
        // Each plane must hold every sample of a row it is said to hold.
        const std::uint64_t samples = u_.separate ? 1 : u_.spp;
        // sample() and put_row() index a row without a check of their own and rely on this one. 10
        // pixels of 3 samples at 4 bits need 120 bits, so a row of 14 bytes is refused and one of
        // 15 passes.
        if (plane_row_bytes_ * 8 < std::uint64_t{width()} * samples * u_.bps) return failed();
        return std::nullopt;
    }

protected:
    std::optional<ConversionFailure> decode_band(std::uint32_t first, std::vector<std::uint8_t>& band,
                                                 std::uint32_t& rows) override {
        // `first` may fall inside a band, which is then decoded from its top. With bands of 16
        // rows in a picture of 40, first = 20 gives top = 16 and 16 - 4 = 12 rows; first = 32
        // gives the last 8.
        const std::uint32_t top = first / band_ * band_;
        rows = std::min(band_, height() - top) - (first - top);
        const std::uint32_t stored_rows = std::min(band_, height() - top);
        const int planes = u_.separate ? u_.spp : 1;
        // One buffer for each plane, kept between bands. A plane that needed() turns down stays
        // empty, and sample() is not asked for it.
        stored_.resize(static_cast<std::size_t>(planes));
        for (int p = 0; p < planes; ++p) {
            if (!needed(p)) continue;
            auto& plane = stored_[static_cast<std::size_t>(p)];
            // Full height even for a shorter last band, because read_tiles() copies band_ rows
            // whatever the picture still needs.
            plane.resize(static_cast<std::size_t>(plane_row_bytes_ * band_));
            if (!(tiled_ ? read_tiles(top, p, plane) : read_strip(top, stored_rows, p, plane))) return failed();
        }
        band.resize(std::size_t{rows} * row_bytes());
        for (std::uint32_t i = 0; i < rows; ++i) {
            // Row i handed out is row first - top + i of the band, the rows above `first` being
            // decoded but left out.
            put_row(static_cast<std::size_t>(first - top + i), band.data() + std::size_t{i} * row_bytes());
        }
        return std::nullopt;
    }

private:
    static ConversionFailure failed() { return {ConversionError::DecodeFailed, {}}; }

    // With separate planes, extra samples other than the alpha are not even decoded. Samples side
    // by side share plane 0, which is always needed.
    bool needed(int plane) const { return !u_.separate || plane < u_.colours || plane == u_.alpha; }

    bool read_strip(std::uint32_t top, std::uint32_t rows, int plane, std::vector<std::uint8_t>& out) {
        const tstrip_t strip = TIFFComputeStrip(tif_.get(), top, static_cast<std::uint16_t>(plane));
        // Only the rows inside the picture are asked for, fewer in a last strip. One that decodes
        // to less than that, or to the -1 of an error, fails the band.
        const tmsize_t want = static_cast<tmsize_t>(plane_row_bytes_ * rows);
        return TIFFReadEncodedStrip(tif_.get(), strip, out.data(), want) >= want;
    }

    bool read_tiles(std::uint32_t top, int plane, std::vector<std::uint8_t>& out) {
        // Holds one tile at a time; its rows are then laid out so that the tiles side by side form
        // whole rows of the plane.
        tile_.resize(static_cast<std::size_t>(tile_bytes_));
        for (std::uint64_t t = 0; t < tiles_across_; ++t) {
            // Fits 32 bits: the last tile across still starts left of the picture's right edge, so
            // x is below the width.
            const auto x = static_cast<std::uint32_t>(t * tile_width_);
            const ttile_t tile = TIFFComputeTile(tif_.get(), x, top, 0, static_cast<std::uint16_t>(plane));
            if (TIFFReadEncodedTile(tif_.get(), tile, tile_.data(), static_cast<tmsize_t>(tile_bytes_)) < 0) return false;
            for (std::uint32_t r = 0; r < band_; ++r) {
                // The tile's place in the row is counted in bytes: with tile rows of 768 bytes,
                // tile 2 starts at byte 1536 of each plane row.
                std::memcpy(out.data() + r * plane_row_bytes_ + t * tile_row_bytes_, tile_.data() + r * tile_row_bytes_,
                            static_cast<std::size_t>(tile_row_bytes_));
            }
        }
        return true;
    }

    // Sample `s` of pixel `x` of stored row `r`, as stored (16 bits in the machine's order).
    unsigned sample(std::size_t r, std::uint32_t x, int s) const {
        const std::vector<std::uint8_t>& plane = stored_[u_.separate ? static_cast<std::size_t>(s) : 0];
        const std::uint8_t* row = plane.data() + r * plane_row_bytes_;
        // Counted in samples, not bytes: side by side with 3 samples a pixel, sample 1 of pixel 2
        // is number 7; in a plane of its own it is number 2.
        const std::uint64_t index = u_.separate ? x : std::uint64_t{x} * u_.spp + static_cast<unsigned>(s);
        switch (u_.bps) {
            case 8: return row[index];
            case 16: {
                std::uint16_t v;
                // Copied out instead of read through a cast pointer, which the byte buffer's type
                // and alignment would not allow.
                std::memcpy(&v, row + 2 * index, 2);
                return v;
            }
            default: {
                // Samples of other widths are packed with the highest bit first and may cross
                // bytes: at 12 bits, sample 1 takes bits 12 to 23, the low half of byte 1 and all
                // of byte 2. Gathering bit by bit serves every width from 1 to 15.
                const std::uint64_t bit = index * u_.bps;
                unsigned v = 0;
                for (unsigned b = 0; b < u_.bps; ++b) {
                    const std::uint64_t at = bit + b;
                    v = v << 1 | ((row[at / 8] >> (7 - at % 8)) & 1u);
                }
                return v;
            }
        }
    }

    // Samples stored as the row holds them (grey or RGB, alpha unassociated or none, 8 or
    // 16 bits): copied, the most common TIFF read at the speed of a copy.
    bool stored_as_held() const {
        // MinIsWhite, palette and CMYK samples change their value on the way to the row, so they
        // take the long path in put_row().
        const bool plain = u_.photometric == PHOTOMETRIC_MINISBLACK || u_.photometric == PHOTOMETRIC_RGB;
        const int held = u_.colours + (u_.alpha >= 0 ? 1 : 0);
        // spp == held rules out files with extra samples to drop, and the alpha has to stand right
        // behind the colours, where the row holds it.
        return plain && !u_.separate && (u_.bps == 8 || u_.bps == 16) && !u_.associated && u_.spp == held &&
               (u_.alpha < 0 || u_.alpha == u_.colours);
    }

    // Premultiplied colour `v` over alpha `a` (both of out_bits) divided out as
    // ImageMagick does it: to the nearest of 16 bits, then cut to 8 where the row holds 8
    // (so 13 over 98 is 33, not 34); libvips cuts as well. Nothing under alpha 0.
    unsigned divided_out(unsigned v, unsigned a) const {
        if (a == 0) return 0;
        const unsigned max = (1u << u_.out_bits) - 1;
        // 8-bit values scaled to 16 bits by 257 each, which cancels in the quotient.
        const std::uint64_t sixteen = std::min<std::uint64_t>(65535, (std::uint64_t{v} * 2 * 65535 + a) / (std::uint64_t{2} * a));
        // 13 over 98: (13 * 131070 + 98) / 196 = 8693, and 8693 / 257 = 33. A colour above its
        // alpha would come out past the range and is capped at the highest value.
        return u_.out_bits == 16 ? static_cast<unsigned>(sixteen) : std::min<unsigned>(max, static_cast<unsigned>(sixteen / 257));
    }

    void put_row(std::size_t r, std::uint8_t* out) const {
        if (stored_as_held()) {
            const std::uint8_t* row = stored_[0].data() + r * plane_row_bytes_;
            if (u_.bps == 8) {
                // row_bytes() covers the picture's width alone, so the padding of the last tile is
                // left behind.
                std::memcpy(out, row, row_bytes());
            } else {
                // libtiff gives 16-bit samples in the machine's order and the rows hold them high
                // byte first, so each one goes through put_u16.
                for (std::size_t i = 0; i < row_bytes(); i += 2) {
                    std::uint16_t v;
                    std::memcpy(&v, row + i, 2);
                    put_u16(out + i, v);
                }
            }
            return;
        }
        const unsigned max = (1u << u_.out_bits) - 1;
        const bool palette = u_.photometric == PHOTOMETRIC_PALETTE;
        const bool grey_out = layout().channels == Channels::Grey || layout().channels == Channels::GreyAlpha;
        const auto put = [&](unsigned v) {
            if (u_.out_bits == 16) {
                put_u16(out, v);
                out += 2;
            } else {
                *out++ = static_cast<std::uint8_t>(v);
            }
        };
        std::array<unsigned, 4> c{};
        for (std::uint32_t x = 0; x < width(); ++x) {
            int n = u_.colours;
            if (palette) {
                // The index is used as stored, unscaled. Its colour needs no scaling either, the
                // map having been brought to out_bits in tiff_rows().
                const unsigned index = sample(r, x, 0);
                for (std::size_t k = 0; k < 3; ++k) {
                    c[k] = index < u_.colormap[k].size() ? u_.colormap[k][index] : 0;
                }
                // Grey rows are chosen only where every entry has R = G = B, so the first
                // component stands for all three.
                n = grey_out ? 1 : 3;
            } else {
                for (int k = 0; k < n; ++k) c[static_cast<std::size_t>(k)] = scaled(sample(r, x, k), u_.bps, u_.out_bits);
            }
            // Without an alpha sample the value is a filler: it is neither written nor divided by.
            const unsigned a = u_.alpha < 0 ? max : scaled(sample(r, x, u_.alpha), u_.bps, u_.out_bits);
            // White is 0 in a MinIsWhite file; Adobe's CMYK stores 255 for no ink. What was
            // premultiplied is the stored value, so it is divided out before it is turned.
            const bool inverted = u_.photometric == PHOTOMETRIC_MINISWHITE || u_.photometric == PHOTOMETRIC_SEPARATED;
            // MinIsWhite 50 under a premultiplied alpha of 100 is first divided out to 127, then
            // turned to 255 - 127 = 128. Under alpha 0 the division gives 0, which turns to 255:
            // white, or no ink. The alpha itself is not turned.
            for (int k = 0; k < n; ++k) {
                unsigned v = c[static_cast<std::size_t>(k)];
                if (u_.associated) v = divided_out(v, a);
                put(inverted ? max - v : v);
            }
            if (u_.alpha >= 0) put(a);
        }
    }

    // Declared before tif_, so destroyed after it: closing the TIFF still uses the handle that
    // points here.
    std::unique_ptr<SourceFile> file_;
    std::unique_ptr<TIFF, TiffClose> tif_;
    Unpacking u_;
    bool tiled_ = false;
    // band_ is the height of a strip or a tile, at most the picture's; it is the step
    // decode_band() works in.
    std::uint32_t band_ = 0, tile_width_ = 0;
    // The tile sizes stay 0 for a picture in strips. plane_row_bytes_ is the step from one stored
    // row to the next in either case.
    std::uint64_t tile_bytes_ = 0, tile_row_bytes_ = 0, tiles_across_ = 1, plane_row_bytes_ = 0;
    // The current band as libtiff decoded it, by plane; a single entry where the samples lie side
    // by side.
    std::vector<std::vector<std::uint8_t>> stored_;
    std::vector<std::uint8_t> tile_;
};

// YCbCr not coded as JPEG (subsampled as stored): libtiff's RGBA reader, whole, 8-bit RGB.
class RgbaImageRows final : public BandedRows {
public:
    RgbaImageRows(std::unique_ptr<SourceFile> file, std::unique_ptr<TIFF, TiffClose> tif, std::uint32_t width,
                  std::uint32_t height)
        : BandedRows(width, height, {Channels::Rgb, 8}), file_(std::move(file)), tif_(std::move(tif)) {}

protected:
    std::optional<ConversionFailure> decode_band(std::uint32_t first, std::vector<std::uint8_t>& band,
                                                 std::uint32_t& rows) override {
        // The first call gives the whole picture as one band, so a band that starts anywhere else
        // cannot be served.
        if (first != 0) return ConversionFailure{ConversionError::DecodeFailed, {}};
        // Four bytes for each pixel, which is why tiff_rows() holds this path to a quarter of the
        // limit in pixels.
        std::vector<std::uint32_t> raster(std::size_t{width()} * height());
        // Asked for from the top left, because libtiff's plain RGBA call puts the bottom row
        // first.
        if (!TIFFReadRGBAImageOriented(tif_.get(), width(), height(), raster.data(), ORIENTATION_TOPLEFT, 0)) {
            return ConversionFailure{ConversionError::DecodeFailed, {}};
        }
        // Three of the four bytes are kept: these files have exactly 3 samples, so the raster's
        // alpha says nothing about the picture.
        band.resize(raster.size() * 3);
        for (std::size_t i = 0; i < raster.size(); ++i) {
            band[3 * i] = static_cast<std::uint8_t>(TIFFGetR(raster[i]));
            band[3 * i + 1] = static_cast<std::uint8_t>(TIFFGetG(raster[i]));
            band[3 * i + 2] = static_cast<std::uint8_t>(TIFFGetB(raster[i]));
        }
        rows = height();
        return std::nullopt;
    }

private:
    std::unique_ptr<SourceFile> file_;
    std::unique_ptr<TIFF, TiffClose> tif_;
};

// Gives null where libtiff cannot open the data. The TIFF keeps the address of `file`, which must
// therefore neither move nor go before it.
std::unique_ptr<TIFF, TiffClose> open_tiff(SourceFile& file) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    // Set for this one TIFF, not for the process, so other users of libtiff keep their handlers.
    TIFFOpenOptionsSetErrorHandlerExtR(options, stay_quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, stay_quiet, nullptr);
    // No allocation of libtiff's for a file's sake beyond the picture's own limit.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(decoded_limit_bytes));
    TIFF* tif = TIFFClientOpenExt("korvane", "r", &file, read_proc, write_proc, seek_proc, close_proc, size_proc,
                                  map_proc, unmap_proc, options);
    // libtiff has taken over what it needs from the options by now, whether or not the open
    // succeeded.
    TIFFOpenOptionsFree(options);
    return std::unique_ptr<TIFF, TiffClose>(tif);
}

}  // namespace

// The lambda's parameter type selects the ByteSource overload below; the rows that come back own
// the source made here.
RowSourceResult tiff_rows(std::span<const std::uint8_t> bytes) {
    return with_source(std::make_unique<SpanSource>(bytes), [](ByteSource& source) { return tiff_rows(source); });
}

RowSourceResult tiff_rows(ByteSource& source) {
    const ConversionFailure failed{ConversionError::DecodeFailed, {}};
    // On the heap, so that libtiff's handle stays valid when ownership moves into the rows. On an
    // early return `tif`, declared later, is closed first.
    auto file = std::make_unique<SourceFile>(source);
    auto tif = open_tiff(*file);
    if (!tif) return failed;
    TIFF* t = tif.get();

    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height) || width == 0 ||
        height == 0) {
        return failed;
    }
    // Both factors below 2^32: the product fits in 64 bits unsigned.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    // A first bound, at one byte a pixel, before the layout is known; the exact one follows once
    // it is.
    if (pixels > std::uint64_t(decoded_limit_bytes)) return ConversionFailure{ConversionError::SourceTooLarge, {}};

    Unpacking u;
    std::uint16_t format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &u.bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &u.spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    // Where the file does not name its colours, three or more samples are taken for RGB and fewer
    // for grey.
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &u.photometric)) {
        u.photometric = u.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    // The unpacking relies on these bounds: sample() returns at most 16 bits, and the colour map
    // has 2^bps entries.
    if (u.bps < 1 || u.bps > 16 || format != SAMPLEFORMAT_UINT || u.spp == 0) return failed;
    u.separate = planar == PLANARCONFIG_SEPARATE;

    switch (u.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
        // One stored sample, the index, even where the rows will hold three colours.
        case PHOTOMETRIC_PALETTE: u.colours = 1; break;
        case PHOTOMETRIC_RGB: u.colours = 3; break;
        case PHOTOMETRIC_SEPARATED: {
            std::uint16_t inks = INKSET_CMYK;
            TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inks);
            if (inks != INKSET_CMYK) return failed;
            u.colours = 4;
            break;
        }
        case PHOTOMETRIC_YCBCR:
            if (compression == COMPRESSION_JPEG) {
                // libjpeg turns the YCbCr into RGB, upsampled.
                if (!TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) return failed;
                // From here on the picture is treated like any stored RGB, the fast copy included.
                u.photometric = PHOTOMETRIC_RGB;
                u.colours = 3;
                break;
            }
            if (u.spp != 3 || pixels > std::uint64_t(decoded_limit_bytes) / 4) {
                return u.spp != 3 ? failed : ConversionFailure{ConversionError::SourceTooLarge, {}};
            }
            {
                // The buffer of 1024 characters is what libtiff requires for its reason, which is
                // not passed on.
                char message[1024];
                if (!TIFFRGBAImageOK(t, message)) return failed;
            }
            // Leaves before the extra samples, the layout and set_up(), none of which this reader
            // uses: its rows are fixed at 8-bit RGB.
            return std::unique_ptr<RowSource>(
                std::make_unique<RgbaImageRows>(std::move(file), std::move(tif), width, height));
        default: return failed;
    }
    // The colours must all be stored: RGB with 2 samples to a pixel ends here.
    if (u.spp < u.colours) return failed;

    std::uint16_t extras = 0;
    std::uint16_t* kinds = nullptr;
    // `kinds` points into memory libtiff owns, so it is not freed here.
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && kinds) {
        // Bounded by spp as well as by the tag's own count. RGB with 5 samples whose second extra
        // is the unassociated alpha gives i = 1 and alpha = 4; sample 3 is then dropped.
        for (std::uint16_t i = 0; i < extras && u.colours + i < u.spp; ++i) {
            if (kinds[i] == EXTRASAMPLE_ASSOCALPHA || kinds[i] == EXTRASAMPLE_UNASSALPHA) {
                u.alpha = u.colours + i;
                u.associated = kinds[i] == EXTRASAMPLE_ASSOCALPHA;
                break;
            }
        }
    }
    // A palette replaces this below, where its colours and not its indices decide.
    u.out_bits = u.bps > 8 ? 16 : 8;

    Channels channels = Channels::Grey;
    if (u.photometric == PHOTOMETRIC_PALETTE) {
        std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        // Three tables owned by libtiff, each with one entry for every value an index of bps bits
        // can take: 16 at 4 bits.
        if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) return failed;
        const std::size_t entries = std::size_t{1} << u.bps;
        // Entries written from 8-bit colours are multiples of 257; old writers stored the
        // 8-bit values themselves. Any other colour map keeps its 16 bits.
        const bool multiples = std::all_of(r, r + entries, [](auto v) { return v % 257 == 0; }) &&
                               std::all_of(g, g + entries, [](auto v) { return v % 257 == 0; }) &&
                               std::all_of(b, b + entries, [](auto v) { return v % 257 == 0; });
        const auto small = [](auto v) { return v < 256; };
        const bool eight = std::all_of(r, r + entries, small) && std::all_of(g, g + entries, small) &&
                           std::all_of(b, b + entries, small);
        // A map of multiples of 257 is divided down, 4626 giving 18; one with all values below 256
        // is taken as it is. A single entry of 300 fails both tests and gives 16-bit rows, even
        // for 8-bit indices.
        u.out_bits = multiples || eight ? 8 : 16;
        bool all_grey = true;
        for (std::size_t k = 0; k < 3; ++k) u.colormap[k].resize(entries);
        for (std::size_t i = 0; i < entries; ++i) {
            const std::array<std::uint16_t, 3> rgb{r[i], g[i], b[i]};
            for (std::size_t k = 0; k < 3; ++k) {
                u.colormap[k][i] = static_cast<std::uint16_t>(u.out_bits == 16 ? rgb[k] : multiples ? rgb[k] / 257 : rgb[k]);
            }
            // Judged over the whole map, entries no pixel uses included: one coloured entry makes
            // the rows RGB.
            all_grey = all_grey && rgb[0] == rgb[1] && rgb[1] == rgb[2];
        }
        const bool as_grey = all_grey;
        channels = as_grey ? (u.alpha >= 0 ? Channels::GreyAlpha : Channels::Grey)
                           : (u.alpha >= 0 ? Channels::Rgba : Channels::Rgb);
    } else if (u.colours == 1) {
        channels = u.alpha >= 0 ? Channels::GreyAlpha : Channels::Grey;
    } else if (u.colours == 3) {
        channels = u.alpha >= 0 ? Channels::Rgba : Channels::Rgb;
    } else {
        channels = u.alpha >= 0 ? Channels::CmykAlpha : Channels::Cmyk;
    }
    const PixelLayout layout{channels, static_cast<int>(u.out_bits)};
    // The exact bound, now that a pixel's size is known: 8 bytes for 16-bit RGBA, so an eighth of
    // the limit in pixels. The division keeps the test from overflowing.
    if (pixels > std::uint64_t(decoded_limit_bytes) / bytes_per_pixel(layout)) {
        return ConversionFailure{ConversionError::SourceTooLarge, {}};
    }
    auto rows = std::make_unique<TiffRows>(std::move(file), std::move(tif), width, height, layout, std::move(u));
    // Before the rows are handed out, since reading needs the band's geometry. On failure `rows`
    // goes here and closes the TIFF with it.
    if (auto failure = rows->set_up()) return *failure;
    return std::unique_ptr<RowSource>(std::move(rows));
}

}  // namespace korvane
