/*
 * Decodes a TIFF held in memory with libtiff, so that tests have an independent reading to compare
 * with. libtiff_read opens the bytes through client callbacks that share one Memory cursor, copies
 * the tags it wants, then appends each decoded strip to the samples. What libtiff hands out by
 * pointer has to be copied before TIFFClose.
 */
#include "tests/codecs/libtiff_reference.hpp"

#include <cstring>

#include <tiffio.h>

namespace korvane::test {
namespace {

struct Memory {
    // Borrowed, not copied: the file's bytes have to outlive the TIFF handle that reads through
    // this cursor.
    const Bytes& bytes;
    toff_t at = 0;
};

tsize_t read_from(thandle_t h, tdata_t out, tsize_t n) {
    auto& m = *static_cast<Memory*>(h);
    // Clamps the request to what is left, and a cursor past the end to the end, so the unsigned
    // subtraction cannot wrap. With 10 bytes and the cursor at 8, a request for 4 gives 2; at 12
    // it gives 0.
    const auto count = static_cast<tsize_t>(std::min<toff_t>(static_cast<toff_t>(n), m.bytes.size() - std::min<toff_t>(m.at, m.bytes.size())));
    if (count > 0) std::memcpy(out, m.bytes.data() + m.at, static_cast<std::size_t>(count));
    m.at += static_cast<toff_t>(count);
    return count;
}
tsize_t write_to(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t seek_to(thandle_t h, toff_t offset, int whence) {
    auto& m = *static_cast<Memory*>(h);
    // The position may land past the end, which read_from answers with 0 bytes.
    m.at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m.at + offset : m.bytes.size() + offset;
    return m.at;
}
int close_it(thandle_t) { return 0; }
toff_t size_of(thandle_t h) { return static_cast<Memory*>(h)->bytes.size(); }
int map_none(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmap_none(thandle_t, tdata_t, toff_t) {}
void quiet(const char*, const char*, va_list) {}

}  // namespace

std::optional<TiffDecoded> libtiff_read(const Bytes& tiff) {
    TIFFSetWarningHandler(quiet);
    TIFFSetErrorHandler(quiet);
    Memory memory{tiff};
    // The m in the mode turns memory mapping off, so the data comes through read_from and seek_to.
    TIFF* t = TIFFClientOpen("memory", "rm", &memory, read_from, write_to, seek_to, close_it, size_of, map_none,
                             unmap_none);
    if (t == nullptr) return std::nullopt;
    TiffDecoded d;
    std::uint16_t u16 = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &d.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &d.height);
    const auto get16 = [&](ttag_t tag, int& into) {
        // libtiff stores 16 bits through the pointer, so the value goes by way of u16 and is then
        // widened. A tag with neither a value nor a default leaves the field's initial value, such
        // as -1 for photometric.
        if (TIFFGetFieldDefaulted(t, tag, &u16) == 1) into = u16;
    };
    get16(TIFFTAG_SAMPLESPERPIXEL, d.samples_per_pixel);
    get16(TIFFTAG_BITSPERSAMPLE, d.bits);
    get16(TIFFTAG_PHOTOMETRIC, d.photometric);
    get16(TIFFTAG_COMPRESSION, d.compression);
    get16(TIFFTAG_PREDICTOR, d.predictor);
    get16(TIFFTAG_PLANARCONFIG, d.planar);
    get16(TIFFTAG_INKSET, d.ink_set);
    get16(TIFFTAG_ORIENTATION, d.orientation);
    get16(TIFFTAG_RESOLUTIONUNIT, d.resolution_unit);
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &d.x_resolution);
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &d.y_resolution);
    std::uint16_t extra_count = 0;
    std::uint16_t* extra = nullptr;
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) == 1) {
        // Appended piece by piece: GCC 12 at -O3 (the Windows build) misreads a joined
        // temporary's copy as overlapping.
        for (std::uint16_t i = 0; i < extra_count; ++i) {
            if (i) d.extra_samples += ',';
            d.extra_samples += std::to_string(extra[i]);
        }
    }
    std::uint32_t length = 0;
    void* data = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &length, &data) == 1) {
        d.icc = Bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + length);
    }
    if (TIFFGetField(t, TIFFTAG_XMLPACKET, &length, &data) == 1) {
        d.xmp = Bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + length);
    }
    bool ok = true;
    Bytes strip(static_cast<std::size_t>(TIFFStripSize(t)));
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(t) && ok; ++s) {
        const tsize_t n = TIFFReadEncodedStrip(t, s, strip.data(), static_cast<tsize_t>(strip.size()));
        // The last strip may decode to fewer bytes than TIFFStripSize, so only the n bytes
        // returned are appended.
        if (n < 0) ok = false;
        else d.samples.insert(d.samples.end(), strip.begin(), strip.begin() + n);
    }
    if (d.bits == 16) {  // libtiff hands on the machine's order
        for (std::size_t i = 0; i + 1 < d.samples.size(); i += 2) {
            std::uint16_t v;
            std::memcpy(&v, d.samples.data() + i, 2);
            // Shifting the value, not swapping bytes, gives big-endian on either kind of machine:
            // 0x1234 becomes 0x12, 0x34.
            d.samples[i] = static_cast<std::uint8_t>(v >> 8);
            d.samples[i + 1] = static_cast<std::uint8_t>(v);
        }
    }
    d.directories = TIFFNumberOfDirectories(t);
    TIFFClose(t);
    // Tested only after TIFFClose, so a failed strip releases the handle too.
    if (!ok) return std::nullopt;
    return d;
}

}  // namespace korvane::test
