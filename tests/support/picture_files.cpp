/*
 * Makes pictures in four formats from samples or pixel data the caller supplies and returns each
 * as the bytes of a finished file. The TIFF and GIF makers let their library write into a
 * temporary folder, close the file and then read it back; the WebP maker encodes in memory, and
 * the BMP maker lays out every byte itself. Failed opens, sample writes and encodes end in
 * std::runtime_error. sample_values makes repeatable values of a given bit width.
 */
#include "tests/support/picture_files.hpp"

#include <cstring>
#include <stdexcept>

#include <gif_lib.h>
#include <tiffio.h>
#include <webp/encode.h>

#include "tests/support/temp_dir.hpp"
#include "tests/write/file_access.hpp"

namespace korvane::test {
namespace {

// Values of `bits` each packed from the high bits down, the last byte padded.
Bytes packed(const std::vector<std::uint32_t>& values, unsigned bits) {
    // Sixteen-bit samples go over as whole native integers, since libtiff swaps them itself when
    // the file has the other byte order. The bitwise path below would put the high byte first on
    // every machine.
    if (bits == 16) {
        Bytes out(values.size() * 2);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto v = static_cast<std::uint16_t>(values[i]);
            std::memcpy(out.data() + 2 * i, &v, 2);  // libtiff takes the machine's order
        }
        return out;
    }
    // Rounds up to whole bytes: three 4-bit values are 12 bits, and (12 + 7) / 8 gives 2. Starting
    // from zeros means that only set bits need writing and the padding stays 0.
    Bytes out((values.size() * bits + 7) / 8, 0);
    std::size_t bit = 0;
    for (const std::uint32_t v : values) {
        for (int b = static_cast<int>(bits) - 1; b >= 0; --b, ++bit) {
            // bit / 8 picks the byte and bit % 8 the place in it from the left: bit 10 is byte 1,
            // mask 0x20.
            if ((v >> b) & 1u) out[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
        }
    }
    return out;
}

// Low byte first, whatever the machine, as BMP fields are stored.
void put_u16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(Bytes& out, std::uint32_t v) {
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

// One directory of `r` with its samples; its own resolution, and the recipe's profiles
// where it is the `first`.
bool write_page(TIFF* tif, const TiffRecipe& r, std::optional<float> dpi, bool first) {
    bool ok = true;
    // The tags that describe the layout have to be set before the first tile or scanline, because
    // libtiff refuses to change them once writing has begun.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, r.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, r.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, r.bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, r.spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, r.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, r.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, r.compression);
    // The predictor belongs to the LZW and deflate codecs, so uncompressed and PackBits pages go
    // without it. It is used here at 8 and 16 bits only.
    if (r.compression != COMPRESSION_NONE && r.compression != COMPRESSION_PACKBITS && (r.bps == 8 || r.bps == 16)) {
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    }
    if (dpi) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(*dpi));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(*dpi));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    const auto put_bytes = [tif](ttag_t tag, const std::optional<Bytes>& value) {
        // TIFFSetField is variadic, so nothing converts its arguments: the count must be passed as
        // exactly 32 bits.
        if (value) TIFFSetField(tif, tag, static_cast<std::uint32_t>(value->size()), value->data());
    };
    if (first) {
        put_bytes(TIFFTAG_ICCPROFILE, r.icc);
        put_bytes(TIFFTAG_XMLPACKET, r.xmp);
        put_bytes(TIFFTAG_PHOTOSHOP, r.photoshop);
    }
    if (r.extra) {
        const std::uint16_t kinds[] = {*r.extra};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, kinds);
    }
    if (!r.colormap.empty()) {
        // The map is three runs back to back, and libtiff wants a pointer to each. With 4-bit
        // samples n is 16, so green starts at entry 16 and blue at 32.
        const std::size_t n = r.colormap.size() / 3;
        std::vector<std::uint16_t> map(r.colormap.begin(), r.colormap.end());
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
    const std::uint32_t spp = r.spp;
    // Gives 0 outside the picture, which fills the tiles that stick out past the right and bottom
    // edges: at width 20 with 16-pixel tiles, columns 20 to 31 are padding. Inside it, at() throws
    // when the recipe holds too few samples.
    const auto at = [&](std::uint32_t x, std::uint32_t y, std::uint32_t s) {
        return x < r.width && y < r.height ? r.samples.at((std::size_t{y} * r.width + x) * spp + s) : 0u;
    };
    // Separate planes take one pass per sample, each with a single value per pixel; otherwise one
    // pass carries all samples of a pixel side by side.
    const std::uint32_t planes = r.separate ? spp : 1, per_pixel = r.separate ? 1 : spp;
    if (r.tile != 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, r.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, r.tile);
        for (std::uint32_t p = 0; p < planes; ++p) {
            for (std::uint32_t ty = 0; ty < r.height; ty += r.tile) {
                for (std::uint32_t tx = 0; tx < r.width; tx += r.tile) {
                    std::vector<std::uint32_t> values;
                    for (std::uint32_t y = ty; y < ty + r.tile; ++y) {
                        for (std::uint32_t x = tx; x < tx + r.tile; ++x) {
                            for (std::uint32_t s = 0; s < per_pixel; ++s) values.push_back(at(x, y, r.separate ? p : s));
                        }
                    }
                    Bytes tile = packed(values, r.bps);
                    // After a failed write the remaining ones are skipped, and the failure reaches
                    // the caller through ok.
                    ok = ok && TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(p)) >= 0;
                }
            }
        }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, r.rows_per_strip);
        for (std::uint32_t p = 0; p < planes; ++p) {
            for (std::uint32_t y = 0; y < r.height; ++y) {
                std::vector<std::uint32_t> values;
                for (std::uint32_t x = 0; x < r.width; ++x) {
                    for (std::uint32_t s = 0; s < per_pixel; ++s) values.push_back(at(x, y, r.separate ? p : s));
                }
                // Each row is packed on its own, so it starts on a byte boundary even when the
                // bits of the row before did not fill its last byte.
                Bytes row = packed(values, r.bps);
                ok = ok && TIFFWriteScanline(tif, row.data(), y, static_cast<std::uint16_t>(p)) >= 0;
            }
        }
    }
    return ok;
}

}  // namespace

std::vector<std::uint32_t> sample_values(std::size_t count, unsigned bits, unsigned seed) {
    // `bits` must be below 32, since shifting a 32-bit value by 32 is undefined.
    const std::uint32_t max = (std::uint32_t{1} << bits) - 1;
    std::vector<std::uint32_t> out(count);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        // Index 0 and every seventh after it give the maximum, and multiples of 11 among the rest
        // give 0, so both ends occur from twelve values on. The others leave out the low 8 bits of
        // the state, which repeat soonest in a generator of this kind.
        out[i] = i % 7 == 0 ? max : i % 11 == 0 ? 0 : (state >> 8) % (max + 1);
    }
    return out;
}

Bytes libtiff_file(const TiffRecipe& r) {
    TempDir dir;
    const auto path = dir.path() / "made.tif";
    std::string mode = "w";
    // The letters after "w" set the byte order, and "8" asks for BigTIFF: "wb8" is a big-endian
    // BigTIFF.
    mode += r.big_endian ? "b" : "l";
    if (r.bigtiff) mode += "8";
    TIFF* tif = TIFFOpen(path.string().c_str(), mode.c_str());
    if (!tif) throw std::runtime_error("libtiff cannot create a file");
    bool ok = true;
    for (std::size_t page = 0; page < r.pages.size(); ++page) {
        ok = write_page(tif, r, r.pages[page], page == 0) && ok;
        // A single page is left for TIFFClose to write out. With several, each directory is
        // finished here so that the next page starts a new one.
        ok = (r.pages.size() == 1 || TIFFWriteDirectory(tif) == 1) && ok;
    }
    // Closing writes out what libtiff still holds, so it has to come before read_file, which in
    // turn must run before `dir` removes the folder.
    TIFFClose(tif);
    if (!ok) throw std::runtime_error("libtiff could not write the samples");
    return read_file(path);
}

Bytes bmp_bytes(const BmpRecipe& r) {
    Bytes header;
    // The 12-byte header has 16-bit width and height, no compression field, and palette entries of
    // three bytes instead of four.
    const bool core = r.header_size == 12;
    if (core) {
        put_u32(header, 12);
        put_u16(header, static_cast<std::uint32_t>(r.width));
        put_u16(header, static_cast<std::uint32_t>(r.height));
        put_u16(header, 1);
        put_u16(header, r.bpp);
    } else {
        put_u32(header, r.header_size);
        put_u32(header, static_cast<std::uint32_t>(r.width));
        put_u32(header, static_cast<std::uint32_t>(r.height));
        put_u16(header, 1);
        put_u16(header, r.bpp);
        put_u32(header, r.compression);
        put_u32(header, static_cast<std::uint32_t>(r.data.size()));
        put_u32(header, 2835);
        put_u32(header, 2835);
        put_u32(header, static_cast<std::uint32_t>(r.palette.size()));
        put_u32(header, 0);
        // Forty bytes are written by now. A longer header is filled up with zeros, and a shorter
        // one is cut: 16 keeps the size, width, height, planes and bit depth.
        header.resize(r.header_size, 0);
        for (std::size_t i = 0; i < r.masks.size() && r.header_size >= 52; ++i) {
            // A mask that would not fit whole is left out: in a 52-byte header the fourth would
            // end at byte 56.
            if (40 + 4 * i + 4 > r.header_size) break;
            for (int b = 0; b < 4; ++b) header[40 + 4 * i + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(r.masks[i] >> (8 * b));
        }
    }
    if (r.header_size < 52) {
        for (const std::uint32_t m : r.masks) put_u32(header, m);
    }
    for (const std::uint32_t c : r.palette) {
        header.push_back(static_cast<std::uint8_t>(c));
        header.push_back(static_cast<std::uint8_t>(c >> 8));
        header.push_back(static_cast<std::uint8_t>(c >> 16));
        if (!core) header.push_back(0);
    }
    Bytes file{'B', 'M'};
    // 14 is the size of the file header itself. The last field is where the pixels start: a
    // 40-byte header with two palette entries puts them at 14 + 40 + 8 = 62.
    put_u32(file, static_cast<std::uint32_t>(14 + header.size() + r.data.size()));
    put_u32(file, 0);
    put_u32(file, static_cast<std::uint32_t>(14 + header.size()));
    append(file, header);
    append(file, r.data);
    return file;
}

Bytes giflib_file(int screen_width, int screen_height, const std::vector<std::uint32_t>& colours,
                  const std::vector<GifFrame>& frames) {
    TempDir dir;
    const auto path = dir.path() / "made.gif";
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.string().c_str(), false, &error);
    if (!gif) throw std::runtime_error("giflib cannot create a file");
    std::vector<GifColorType> table;
    for (const std::uint32_t c : colours) {
        table.push_back({static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8), static_cast<GifByteType>(c)});
    }
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(table.size()), table.data());
    // Graphic control extensions belong to GIF89a. The version is written out with the screen
    // descriptor, so it must be chosen before that call.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, screen_width, screen_height, 8, 0, map) != GIF_ERROR;
    for (const GifFrame& f : frames) {
        if (f.transparent) {
            // The flag 1 says that the last byte, the transparent index, counts; the two zeros
            // between are the delay. The extension applies to the picture that follows it, so it
            // is written first.
            const GifByteType gce[4] = {1, 0, 0, static_cast<GifByteType>(*f.transparent)};
            ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce) != GIF_ERROR;
        }
        ok = ok && EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, nullptr) != GIF_ERROR;
        std::vector<GifPixelType> line(static_cast<std::size_t>(f.width));
        // giflib takes an interlaced picture's rows in the order they are stored.
        std::vector<int> order;
        if (f.interlaced) {
            // First row and step of the four interlace passes. A height of 10 gives the order 0,
            // 8, 4, 2, 6, 1, 3, 5, 7, 9.
            for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
                for (int y = start; y < f.height; y += step) order.push_back(y);
            }
        } else {
            for (int y = 0; y < f.height; ++y) order.push_back(y);
        }
        for (const int y : order) {
            // The row is copied because EGifPutLine takes a writable line and may mask its values.
            // `indices` must hold width * height entries.
            std::memcpy(line.data(), f.indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width),
                        line.size());
            ok = ok && EGifPutLine(gif, line.data(), f.width) != GIF_ERROR;
        }
    }
    // The file and the map are released before `ok` is looked at, so a failed write leaks neither.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    if (!ok) throw std::runtime_error("giflib could not write the picture");
    return read_file(path);
}

Bytes libwebp_file(std::uint32_t width, std::uint32_t height, const Bytes& samples, bool alpha, bool lossless,
                   float quality) {
    std::uint8_t* out = nullptr;
    const int w = static_cast<int>(width), h = static_cast<int>(height), stride = w * (alpha ? 4 : 3);
    std::size_t size = 0;
    if (lossless) {
        // The simple encoders use libwebp's default settings, under which the colours beneath
        // fully transparent pixels may change even in lossless mode.
        size = alpha ? WebPEncodeLosslessRGBA(samples.data(), w, h, stride, &out)
                     : WebPEncodeLosslessRGB(samples.data(), w, h, stride, &out);
    } else {
        size = alpha ? WebPEncodeRGBA(samples.data(), w, h, stride, quality, &out)
                     : WebPEncodeRGB(samples.data(), w, h, stride, quality, &out);
    }
    if (size == 0) throw std::runtime_error("libwebp could not encode");
    // libwebp allocated the buffer, so the bytes are copied out and it goes back through WebPFree.
    Bytes file(out, out + size);
    WebPFree(out);
    return file;
}

}  // namespace korvane::test
