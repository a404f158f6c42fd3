/*
 * Makes repeatable test pictures and sets libpng and libjpeg beside the engine's own encoders.
 * Pictures from pattern or noise go through HeldRows into engine_png and engine_jpeg, or straight
 * into libjpeg_file, while libpng_file builds PNGs from a recipe. The two readers decode a file
 * into plain fields and samples that tests can compare. Errors inside libpng and libjpeg come back
 * by longjmp to the setjmp of the running function, which frees the codec's state and returns an
 * empty result.
 */
#include "tests/codecs/reference_codecs.hpp"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <random>

#include <jpeglib.h>
#include <png.h>

#include "core/codecs/jpeg_encode.hpp"
#include "core/codecs/png_encode.hpp"

namespace korvane::test {

std::optional<ConversionFailure> HeldRows::read(std::uint8_t* out, std::uint32_t count) {
    // Compares with the rows left, not with next_ + count, which could overflow. With 80 rows and
    // 75 handed out, 5 more are given and 6 are refused, leaving the position where it was.
    if (count > p_.height - next_) return ConversionFailure{ConversionError::DecodeFailed, {}};
    const std::size_t n = p_.row_bytes() * count;
    std::memcpy(out, p_.pixels.data() + p_.row_bytes() * next_, n);
    next_ += count;
    rows_read_ += count;
    return std::nullopt;
}

namespace {

Picture blank(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
    Picture p{width, height, layout, {}};
    p.pixels.resize(p.row_bytes() * height);
    return p;
}

}  // namespace

// The same arguments give the same picture: smooth waves, shifted a little per channel, plus noise
// from a seeded generator. One number is drawn per sample whatever the depth, so an 8-bit picture
// holds the high bytes of the 16-bit one with the same seed.
Picture pattern(std::uint32_t width, std::uint32_t height, PixelLayout layout, unsigned seed) {
    Picture p = blank(width, height, layout);
    std::mt19937 random(seed);
    const int channels = channel_count(layout.channels);
    const bool alpha = layout.channels == Channels::GreyAlpha || layout.channels == Channels::Rgba;
    std::size_t at = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const double wave = std::sin((x + 3.0 * c) / 17.0) * std::cos((y + 5.0 * c) / 23.0);
                // The sum stays between 2511 and 63022, so colour samples never reach black or
                // white; at 8 bits they run from 9 to 246.
                int value = static_cast<int>(32767 + 30000 * wave) + static_cast<int>(random() % 512) - 256;
                if (alpha && c == channels - 1) value = 0xFFFF;  // opaque unless a test says otherwise
                value = std::clamp(value, 0, 0xFFFF);
                if (layout.bits == 16) {
                    p.pixels[at++] = static_cast<std::uint8_t>(value >> 8);
                    p.pixels[at++] = static_cast<std::uint8_t>(value);
                } else {
                    p.pixels[at++] = static_cast<std::uint8_t>(value >> 8);
                }
            }
        }
    }
    return p;
}

// Every byte is random, alpha included, so the result has next to nothing for a compressor to
// find.
Picture noise(std::uint32_t width, std::uint32_t height, PixelLayout layout, unsigned seed) {
    Picture p = blank(width, height, layout);
    std::mt19937 random(seed);
    for (auto& b : p.pixels) b = static_cast<std::uint8_t>(random());
    return p;
}

namespace {

void append_to(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}
// Given in place of a null pointer, for which libpng would use its default flush and treat the io
// pointer as a FILE.
void flush_nothing(png_structp) {}

struct ReadCursor {
    const Bytes* file;
    std::size_t at;
};
void read_from(png_structp png, png_bytep out, png_size_t count) {
    auto& c = *static_cast<ReadCursor*>(png_get_io_ptr(png));
    // png_error does not return; it jumps to the setjmp in libpng_read. The position never passes
    // the file's size, so the subtraction cannot wrap.
    if (count > c.file->size() - c.at) png_error(png, "end of data");
    std::memcpy(out, c.file->data() + c.at, count);
    c.at += count;
}

std::size_t png_row_bytes(std::uint32_t width, int colour_type, int depth) {
    const int channels = colour_type == 0 || colour_type == 3 ? 1 : colour_type == 4 ? 2 : colour_type == 2 ? 3 : 4;
    // Rounds up to whole bytes, because samples under 8 bits are packed: 9 grey pixels of 1 bit
    // take (9 + 7) / 8 = 2 bytes.
    return (std::size_t{width} * channels * depth + 7) / 8;
}

}  // namespace

// The recipe's samples are rows as a PNG stores them: packed below 8 bits, big-endian at 16, with
// png_row_bytes bytes to each row. An error in libpng gives an empty result.
Bytes libpng_file(const PngRecipe& recipe) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, append_to, flush_nothing);
    png_set_IHDR(png, info, recipe.width, recipe.height, recipe.depth, recipe.colour_type,
                 recipe.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Only whole RGB triples count: 7 bytes give two entries and the last byte is ignored.
    for (std::size_t i = 0; i + 2 < recipe.palette.size(); i += 3) {
        palette.push_back(png_color{recipe.palette[i], recipe.palette[i + 1], recipe.palette[i + 2]});
    }
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_color_16 key{};
    if (recipe.trns) {
        const Bytes& t = *recipe.trns;
        // For a palette picture the bytes are one alpha per entry. Otherwise they are a colour key
        // of big-endian 16-bit values, two bytes for grey or six for RGB, so 1, 0 means 256.
        if (recipe.colour_type == 3) {
            png_set_tRNS(png, info, t.data(), static_cast<int>(t.size()), nullptr);
        } else {
            key.gray = static_cast<png_uint_16>((t[0] << 8) | t[1]);
            if (t.size() >= 6) {
                key.red = static_cast<png_uint_16>((t[0] << 8) | t[1]);
                key.green = static_cast<png_uint_16>((t[2] << 8) | t[3]);
                key.blue = static_cast<png_uint_16>((t[4] << 8) | t[5]);
            }
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    if (recipe.icc) {
        png_set_iCCP(png, info, "ICC Profile", 0, recipe.icc->data(), static_cast<png_uint_32>(recipe.icc->size()));
    }
    // Writes the chunks that come before the image data, so the palette, key and profile have to
    // be set by now.
    png_write_info(png, info);
    const std::size_t stride = png_row_bytes(recipe.width, recipe.colour_type, recipe.depth);
    std::vector<png_bytep> rows(recipe.height);
    for (std::uint32_t y = 0; y < recipe.height; ++y) {
        rows[y] = const_cast<png_bytep>(recipe.samples.data() + y * stride);
    }
    // Takes full rows even for an interlaced file, and makes the Adam7 passes from them itself.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Asks libpng for no conversion of the samples, so palette indexes, packed bits and big-endian
// 16-bit values arrive as stored.
std::optional<PngDecoded> libpng_read(const Bytes& file) {
    PngDecoded d;
    ReadCursor cursor{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_set_read_fn(png, &cursor, read_from);
    png_read_info(png, info);
    d.width = png_get_image_width(png, info);
    d.height = png_get_image_height(png, info);
    d.colour_type = png_get_color_type(png, info);
    d.depth = png_get_bit_depth(png, info);
    png_charp name = nullptr;
    int method = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &method, &profile, &length)) d.icc = Bytes(profile, profile + length);
    // Has to come before png_read_update_info, so that the passes of an interlaced file are merged
    // into full rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t stride = png_get_rowbytes(png, info);
    d.samples.resize(stride * d.height);
    rows.resize(d.height);
    for (std::uint32_t y = 0; y < d.height; ++y) rows[y] = d.samples.data() + y * stride;
    png_read_image(png, rows.data());
    // Reads on to IEND, so a file that breaks off after its last row gives nullopt too.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return d;
}

namespace {

struct JpegError {
    // Has to stay the first member: jpeg_jump casts libjpeg's pointer to the manager back to the
    // whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};
// Replaces libjpeg's default handler, which would end the whole test process.
[[noreturn]] void jpeg_jump(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }

}  // namespace

// Only errors give nullopt. libjpeg treats much damage, such as data that ends early, as a warning
// and still delivers a picture.
std::optional<JpegDecoded> libjpeg_read(const Bytes& file) {
    JpegDecoded d;
    jpeg_decompress_struct c{};
    JpegError error{};
    c.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_jump;
    jpeg_create_decompress(&c);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&c);
        return std::nullopt;
    }
    jpeg_mem_src(&c, file.data(), static_cast<unsigned long>(file.size()));
    // Has to precede jpeg_read_header, which drops markers nobody asked to keep;
    // jpeg_read_icc_profile below gathers the profile from the saved APP2 markers.
    for (int m = 0; m < 16; ++m) jpeg_save_markers(&c, JPEG_APP0 + m, 0xFFFF);
    jpeg_read_header(&c, TRUE);
    d.width = c.image_width;
    d.height = c.image_height;
    d.components = c.num_components;
    d.progressive = c.progressive_mode;
    d.adobe = c.saw_Adobe_marker;
    d.jfif = c.saw_JFIF_marker;
    if (d.jfif) d.density_unit = c.density_unit, d.x_density = c.X_density, d.y_density = c.Y_density;
    for (int i = 0; i < c.num_components; ++i) {
        d.sampling.emplace_back(c.comp_info[i].h_samp_factor, c.comp_info[i].v_samp_factor);
        const JQUANT_TBL* q = c.quant_tbl_ptrs[c.comp_info[i].quant_tbl_no];
        // The largest step of the component's table, or -1 where the header left no such table.
        d.quantisers_used_max.push_back(q ? *std::max_element(q->quantval, q->quantval + DCTSIZE2) : -1);
    }
    JOCTET* icc = nullptr;
    unsigned int icc_length = 0;
    if (jpeg_read_icc_profile(&c, &icc, &icc_length)) {
        d.icc = Bytes(icc, icc + icc_length);
        // The profile was allocated by libjpeg with malloc and belongs to the caller.
        std::free(icc);
    }
    // libjpeg can turn YCCK into CMYK but not into RGB, so four-colour files are read as CMYK.
    if (c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK) c.out_color_space = JCS_CMYK;
    else c.out_color_space = c.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&c);
    const std::size_t stride = std::size_t{c.output_width} * c.output_components;
    d.samples.resize(stride * c.output_height);
    while (c.output_scanline < c.output_height) {
        // jpeg_read_scanlines advances output_scanline, which both moves the row pointer and ends
        // the loop.
        JSAMPROW row = d.samples.data() + stride * c.output_scanline;
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return d;
}

// Takes 8-bit grey, RGB or CMYK pictures, and returns an empty result if libjpeg reports an error.
Bytes libjpeg_file(const Picture& picture, int quality, bool optimise, bool progressive, const std::optional<Bytes>& icc,
                   int restart_rows) {
    jpeg_compress_struct c{};
    JpegError error{};
    c.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_jump;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_create_compress(&c);
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&c);
        std::free(buffer);
        return {};
    }
    // With a null buffer libjpeg allocates its own and replaces it as the file grows; it is freed
    // here with free, on the error path as well.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = picture.width;
    c.image_height = picture.height;
    const Channels ch = picture.layout.channels;
    c.input_components = channel_count(ch);
    c.in_color_space = ch == Channels::Grey ? JCS_GRAYSCALE : ch == Channels::Cmyk ? JCS_CMYK : JCS_RGB;
    // Chooses the JPEG's colour space from in_color_space, so that is set first; it also resets
    // the other parameters, so the choices below have to follow it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    // Turns off the chroma subsampling that the defaults use for colour pictures.
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    c.optimize_coding = optimise;
    // Counted in rows of MCUs, which are 8 pixel rows high at the sampling set above; 0 writes no
    // restart markers.
    c.restart_in_rows = restart_rows;
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // Markers may only be written between jpeg_start_compress and the first scanline.
    if (icc) jpeg_write_icc_profile(&c, icc->data(), static_cast<unsigned>(icc->size()));
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.pixels.data() + picture.row_bytes() * c.next_scanline);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // The buffer's final address and size are known only after jpeg_finish_compress.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Gives all that follows the first SOS header to the end of the file, EOI and any later scans
// included, so files can be compared apart from their headers. Without an SOS it gives nothing.
Bytes jpeg_scan_data(const Bytes& jpeg) {
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        const std::size_t length = (std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
        if (marker == 0xDA) return Bytes(jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length), jpeg.end());
        // A segment's length counts its own two bytes but not the marker's: an APP0 at 2 with
        // length 16 puts the next marker at 20.
        at += 2 + length;
    }
    return {};
}

// In decibels, over bytes, not samples, so higher is closer. A difference of 1 in every byte gives
// about 48.1; equal data gives 99 in place of infinity, and empty data or unequal sizes give 0.
double psnr(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

Encoded engine_png(const Picture& picture, unsigned threads, std::uint32_t band_rows) {
    Encoded e;
    HeldRows rows(picture);
    // The sink appends each piece as it comes, so after a failure the file may hold the part
    // written before it.
    e.failure = encode_png(
        rows, {}, [&](std::span<const std::uint8_t> b) { return append(e.file, b), true; }, {},
        PngBands{threads, band_rows});
    return e;
}

Encoded engine_jpeg(const Picture& picture, const JpegStrips& strips) {
    Encoded e;
    HeldRows rows(picture);
    e.failure = encode_jpeg(
        rows, {}, [&](std::span<const std::uint8_t> b) { return append(e.file, b), true; }, {}, strips);
    // Read after the encoding, since HeldRows::read adds to the count as the encoder asks for
    // rows.
    e.rows_read = rows.rows_read();
    return e;
}

}  // namespace korvane::test
