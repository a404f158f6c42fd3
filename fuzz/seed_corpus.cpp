/*
 * Builds small image files in memory and pairs them with file names, as starting inputs for
 * fuzzing. seed_corpus() joins four groups: JPEGs, PNGs, the other formats, and whole pictures
 * that the decoders can read. The first three come from the test builders and mostly exercise
 * headers and metadata; some of the PNGs also carry real deflated rows, made by rows_of() and
 * deflated(). The last group needs KORVANE_CORE_CODECS, since it runs the engine's JPEG encoder
 * over GradientRows and uses the codec libraries' own writers; without that macro the group is
 * empty and the rest stay the same.
 */
#include "fuzz/seed_corpus.hpp"

#include <algorithm>

#include <zlib.h>

#include "core/formats/byte_order.hpp"
#include "tests/support/fixtures.hpp"
#ifdef KORVANE_CORE_CODECS
#include "core/codecs/jpeg_encode.hpp"
#include "tests/support/picture_files.hpp"
#endif

// GCC 12 at -O2 takes the builders' initial bytes (a member initialiser list) for
// uninitialised once many builders are inlined into one function; they are not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace korvane::fuzz {

using namespace korvane::test;

namespace {

// Exif payloads the seeds share.
Bytes exif_le() { return TiffBuilder().resolution({300, 1}, {300, 1}, 2).build(); }
// Unit 3 is the centimetre, so 118 per cm is 118 * 2.54 = 299.72 DPI: close to 300 but not equal
// to it, and stored big-endian.
Bytes exif_be_cm() { return TiffBuilder(ByteOrder::Big).resolution({118, 1}, {118, 1}, 3).build(); }

std::vector<Seed> jpeg_seeds() {
    // The local takes the function's name, and it is already in scope in its own initialiser;
    // without fuzz:: the call would name the variable being declared.
    const Bytes exif_le = fuzz::exif_le();
    const Bytes exif_be_cm = fuzz::exif_be_cm();
    const Bytes exif_no_resolution = TiffBuilder().shorts(0x0112, {6}).build();  // orientation only
    // The second directory has a thumbnail offset (0x0201) of 0 and no length tag beside it, so a
    // reader meets a thumbnail entry it cannot follow.
    const Bytes exif_two_ifds = TiffBuilder().resolution({72, 1}, {72, 1}).next_ifd().longs(0x0201, {0}).build();
    // An APP14 payload of 12 bytes: the five letters, version 100, two zero flag words and the
    // colour transform byte.
    const Bytes adobe = concat(bytes_of("Adobe"), Bytes{0, 100, 0, 0, 0, 0, 1});
    // The identifier ends in a NUL that belongs to the signature. The explicit length of 29 (28
    // characters and the NUL) keeps it; a view made from the bare literal would stop before it.
    const Bytes xmp = concat(bytes_of(std::string_view{"http://ns.adobe.com/xap/1.0/\0", 29}),
                             bytes_of("<x:xmpmeta><rdf:Description tiff:XResolution=\"72/1\" "
                                      "tiff:YResolution=\"72/1\" tiff:ResolutionUnit=\"2\"/></x:xmpmeta>"));
    // Extended XMP: the main packet names the GUID, two parts hold the resolution.
    const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
    // 89 characters. The cut at 40 used below falls inside the first attribute's name, after
    // "tiff:XResolu", so neither part shows the horizontal resolution until the two are joined.
    const std::string extended = "<x:xmpmeta><rdf:Description tiff:XResolution='72/1' tiff:YResolution='72/1'/></x:xmpmeta>";
    // Makes one extension segment: a 35-byte identifier, the 32-character GUID, the full length,
    // this part's offset, then the slice. That is 75 bytes ahead of the text.
    const auto extension_part = [&](std::uint32_t offset, std::size_t size) {
        Bytes p = bytes_of(std::string_view{"http://ns.adobe.com/xmp/extension/\0", 35});
        append(p, guid);
        // The length of the whole extended packet, 89 in both parts, not that of this slice. Both
        // numbers are big-endian, as elsewhere in JPEG segments.
        put_u32(p, static_cast<std::uint32_t>(extended.size()), ByteOrder::Big);
        put_u32(p, offset, ByteOrder::Big);
        // substr() cuts a size that runs past the end down to what is left, but throws for an
        // offset beyond the end.
        append(p, std::string_view(extended).substr(offset, size));
        return p;
    };
    // The GUID must equal the one in the parts, or a reader has no reason to join them to this
    // packet. The packet itself states no resolution.
    const Bytes xmp_naming = concat(bytes_of(std::string_view{"http://ns.adobe.com/xap/1.0/\0", 29}),
                                    bytes_of("<x:xmpmeta><rdf:Description xmpNote:HasExtendedXMP='" + guid + "'/></x:xmpmeta>"));
    // Several entries depend on segment order. The extended XMP comes with offset 40 before offset
    // 0, and the ICC profile with piece 2 of 2 before piece 1, so a reader that joins by file
    // order gets them wrong. The Photoshop resolutions are 16.16 fixed point, hence 72 << 16. The
    // entry without a resolution field has a restart marker (FF D0) after its scan header, which a
    // walk must not take for the end of the image data.
    return {
        {"jpeg-extended-xmp.jpg", JpegBuilder()
                                      .jfif(1, 72, 72)
                                      .segment(0xE1, xmp_naming)
                                      .segment(0xE1, extension_part(40, extended.size() - 40))
                                      .segment(0xE1, extension_part(0, 40))
                                      .sof(4, 4)
                                      .sos()
                                      .eoi()
                                      .build()},
        {"jpeg-jfif-72.jpg", JpegBuilder().jfif(1, 72, 72).sof(600, 400).sos().eoi().build()},
        {"jpeg-jfif-cm.jpg", JpegBuilder().jfif(2, 118, 118).sof(20, 10, 0xC2).sos().eoi().build()},
        {"jpeg-exif.jpg", JpegBuilder().exif(exif_le).sof(640, 480).sos().eoi().build()},
        {"jpeg-exif-big-endian.jpg", JpegBuilder().exif(exif_be_cm).sof(64, 48, 0xC1, 1).sos().eoi().build()},
        {"jpeg-exif-no-resolution.jpg", JpegBuilder().exif(exif_no_resolution).sof(8, 8).sos().eoi().build()},
        {"jpeg-exif-two-ifds.jpg", JpegBuilder().exif(exif_two_ifds).sof(8, 8).sos().eoi().build()},
        {"jpeg-three-fields.jpg", JpegBuilder()
                                      .jfif(1, 300, 300)
                                      .exif(exif_le)
                                      .photoshop(72 << 16, 72 << 16)
                                      .sof(600, 400)
                                      .sos()
                                      .eoi()
                                      .build()},
        {"jpeg-xmp.jpg", JpegBuilder().jfif(1, 72, 72).segment(0xE1, xmp).sof(4, 4).sos().eoi().build()},
        {"jpeg-profiles.jpg", JpegBuilder().jfif(1, 72, 72).segment(0xE1, xmp)
                                  .segment(0xE2, concat(bytes_of(std::string_view{"ICC_PROFILE\0\2\2", 14}), Bytes(9, 3)))
                                  .segment(0xE2, concat(bytes_of(std::string_view{"ICC_PROFILE\0\1\2", 14}), Bytes(9, 4)))
                                  .photoshop_resources(photoshop_resource(0x0404, Bytes{0x1C, 2, 25, 0, 1, 'x'}))
                                  .sof(4, 4).sos().eoi().build()},
        {"jpeg-adobe-cmyk.jpg", JpegBuilder().segment(0xEE, adobe).sof(4, 4, 0xC0, 4).sos().eoi().build()},
        {"jpeg-no-field.jpg", JpegBuilder().sof(16, 16).sos().raw({0xFF, 0xD0, 0x12}).eoi().build()},
        // A stereo pair: an MPF index of two views (type 0x020002), the second after EOI.
        {"jpeg-mpf-two-views.mpo",
         concat(JpegBuilder()
                    .segment(0xE2, concat(bytes_of(std::string_view{"MPF\0", 4}),
                                          TiffBuilder(ByteOrder::Big)
                                              .longs(0xB001, {2})
                                              .entry(0xB002, tiff_type::Undefined, 32,
                                                     {0x20, 2, 0, 2, 0, 0, 0, 90, 0, 0, 0, 0, 0, 0, 0, 0,
                                                      0, 2, 0, 2, 0, 0, 0, 30, 0, 0, 0, 80, 0, 0, 0, 0})
                                              .build()))
                    .sof(4, 4).sos().eoi().build(),
                JpegBuilder().sof(4, 4).sos().eoi().build())},
    };
}

// The zlib stream of `rows` (each its filter type, then its bytes), for PNGs with real
// image data, which the row readers decode.
Bytes deflated(const Bytes& rows) {
    // compressBound() gives the largest size the stream can reach for this input, so compress2()
    // cannot run out of room.
    Bytes out(compressBound(static_cast<uLong>(rows.size())));
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    uLongf size = static_cast<uLongf>(out.size());
    compress2(out.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9);
    // Drops the unused tail, which would otherwise follow the zlib stream into the IDAT chunk as
    // stray zeros.
    out.resize(size);
    return out;
}

// A picture of `width` x `height` pixels of `channels` samples, rows with filter types
// 0 to 4 in turn.
Bytes rows_of(std::uint32_t width, std::uint32_t height, unsigned channels) {
    // The bytes are written as already filtered data, so a decoder's pixels differ from the
    // formula once it undoes filters 1 to 4. Sums wrap at 256: y = 1, i = 7 gives 259 + 11 = 270,
    // stored as 14. The result has height * (1 + width * channels) bytes, 132 for 7 x 6 x 3. A
    // sample is one byte here, so a 16-bit RGB picture passes 6 channels. At least five rows are
    // needed to meet all five filters.
    Bytes rows;
    for (std::uint32_t y = 0; y < height; ++y) {
        rows.push_back(static_cast<std::uint8_t>(y % 5));
        for (std::uint32_t i = 0; i < width * channels; ++i) rows.push_back(static_cast<std::uint8_t>(i * 37 + y * 11));
    }
    return rows;
}

std::vector<Seed> png_seeds() {
    const Bytes exif_le = fuzz::exif_le();
    const Bytes exif_be_cm = fuzz::exif_be_cm();
    // pHYs counts pixels per metre: 2835 is about 72 DPI and 11811 about 300. One seed puts pHYs
    // after IDAT, where the PNG standard does not allow it, to see how a walk treats it there. The
    // tRNS key is a 16-bit big-endian sample, so {0, 250} means grey 250.
    std::vector<Seed> seeds = {
        {"png-phys.png", PngBuilder().ihdr(600, 400).phys(2835, 2835, 1).idat().iend().build()},
        {"png-no-phys.png", PngBuilder().ihdr(1, 1, 16, 6).chunk("tEXt", bytes_of(std::string_view{"k\0v", 3})).idat().iend().build()},
        {"png-phys-after-idat.png", PngBuilder().ihdr(3, 3, 8, 3).chunk("PLTE", {0, 0, 0}).idat().phys(11811, 11811, 1).iend().build()},
        {"png-exif.png", PngBuilder().ihdr(5, 5).exif(exif_be_cm).idat().idat().iend().build()},
        {"png-profiles.png", PngBuilder().ihdr(2, 2).chunk("iCCP", concat(bytes_of(std::string_view{"p\0\0", 3}),
                                                                              Bytes{0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01}))
                                 .raw_profile(PngBuilder::Text::zTXt, "iptc", Bytes{0x1C, 2, 25, 0, 1, 'x'})
                                 .text(PngBuilder::Text::iTXt, "XML:com.adobe.xmp", "<x:xmpmeta/>").idat().iend().build()},
        {"png-exif-prefix.png", PngBuilder().ihdr(5, 5, 8, 0).exif(exif_le, true).phys(1, 1, 0).idat().iend().build()},
        {"png-rows-rgb.png", PngBuilder().ihdr(7, 6, 8, 2).chunk("IDAT", deflated(rows_of(7, 6, 3))).iend().build()},
        {"png-rows-grey-key.png", PngBuilder().ihdr(5, 9, 8, 0).chunk("tRNS", {0, 250}).chunk("IDAT", deflated(rows_of(5, 9, 1))).iend().build()},
        {"png-rows-grey-alpha.png", PngBuilder().ihdr(3, 4, 8, 4).chunk("IDAT", deflated(Bytes{
                                        0, 1, 255, 2, 255, 3, 255, 1, 4, 0, 5, 0, 6, 0, 2, 7, 255, 8, 0, 9, 0,
                                        3, 1, 0, 1, 0, 1, 0, 4, 9, 0, 9, 0, 9, 0})).iend().build()},
    };
    {
        // An RGBA picture whose stream is split over IDAT chunks of 1, 2 and 5 bytes.
        const Bytes stream = deflated(rows_of(4, 4, 4));
        // A named builder, because the number of IDAT chunks depends on how long the compressed
        // stream turns out.
        PngBuilder split;
        split.ihdr(4, 4, 8, 6);
        // A 12-byte stream would be cut into 1, 2, 5, 1, 2 and 1 bytes. The first chunk ends
        // inside the two-byte zlib header, so a reader has to carry its state across chunks from
        // the start.
        for (std::size_t at = 0, k = 0; at < stream.size(); ++k) {
            // The minimum keeps the last chunk inside the stream; n is at least 1 while the loop
            // runs, so it ends.
            const std::size_t n = std::min<std::size_t>(k % 3 == 0 ? 1 : k % 3 == 1 ? 2 : 5, stream.size() - at);
            split.chunk("IDAT", Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.begin() + static_cast<std::ptrdiff_t>(at + n)));
            at += n;
        }
        // IEND can only be added here, once the loop has written the last IDAT.
        seeds.push_back({"png-rows-rgba-split.png", split.iend().build()});
    }
    return seeds;
}

std::vector<Seed> other_seeds() {
    const Bytes exif_le = fuzz::exif_le();
    const Bytes exif_be_cm = fuzz::exif_be_cm();
    // Tag 254 marks what a TIFF directory is: 1 a reduced copy, 2 a page. The two-page file thus
    // has three directories, of which the middle one is no page of its own. A negative BMP height
    // (-3) means rows stored from the top down. 720/10 per cm is 72 * 2.54 = 182.88 DPI. Tags
    // 34675 and 33723 carry the ICC profile and the IPTC.
    return {
        {"tiff-little.tif", TiffBuilder().size(600, 400).resolution({300, 1}, {300, 1}, 2).build()},
        {"tiff-big.tif", TiffBuilder(ByteOrder::Big).size(600, 400, true).resolution({720, 10}, {720, 10}, 3).build()},
        {"tiff-loop.tif", TiffBuilder().size(1, 1).next_ifd().link(1, 0).build()},
        {"tiff-two-pages.tif", TiffBuilder().size(2, 2).shorts(262, {5}).next_ifd().longs(254, {1}).size(1, 1)
                                   .next_ifd().longs(254, {2}).size(2, 2).build()},
        {"webp-two-frames.webp", WebpBuilder().vp8x(8, 8, false).chunk("ANIM", Bytes(6, 0)).chunk("ANMF", Bytes(16, 0))
                                     .chunk("ANMF", Bytes(16, 0)).build()},
        {"bmp-info.bmp", bmp_file(4, -3, 11811, 11811)},
        {"bmp-v5.bmp", bmp_file(2, 2, 2835, 0, 124)},
        {"bmp-core.bmp", bmp_core_file(2, 2)},
        {"webp-vp8x-exif.webp", WebpBuilder().vp8x(100, 50).exif(exif_le, true).build()},
        {"webp-vp8.webp", WebpBuilder().vp8(30, 20).build()},
        {"webp-vp8l.webp", WebpBuilder().vp8l(30, 20).exif(exif_be_cm).build()},
        {"gif89.gif", gif_file(10, 10)},
        {"gif87.gif", gif_file(1, 1, true)},
        {"gif-icc-xmp.gif", gif_with(Bytes(40, 7), std::string("<x:xmpmeta/>"))},
        {"bmp-v5-icc.bmp", bmp_with_icc(Bytes(40, 7))},
        {"tiff-profiles.tif", TiffBuilder().size(1, 1).entry(34675, tiff_type::Undefined, 4, {1, 2, 3, 4})
                                  .entry(33723, tiff_type::Undefined, 5, {0x1C, 2, 25, 0, 0}).build()},
    };
}

#ifdef KORVANE_CORE_CODECS
// Rows of a small gradient, for the engine's JPEG encoder.
class GradientRows final : public RowSource {
public:
    GradientRows(std::uint32_t width, std::uint32_t height, Channels channels)
        : width_(width), height_(height), channels_(channels) {}
    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    PixelLayout layout() const override { return {channels_, 8}; }
    // Fills `count` rows from the current one on and never fails. It does not check the height, so
    // the caller must not ask for more rows than are left.
    std::optional<ConversionFailure> read(std::uint8_t* out, std::uint32_t count) override {
        for (std::size_t i = 0; i < std::size_t{count} * row_bytes(); ++i) {
            // i runs over the whole call, not over one row, so the values depend on how the rows
            // are split into calls. With 27 bytes a row, the second row starts with 27 * 5 = 135
            // when both are read at once, but with 9 when it is read alone.
            out[i] = static_cast<std::uint8_t>(next_ * 9 + i * 5);
        }
        // Moved on only after the loop, which uses the call's first row for all its bytes.
        next_ += count;
        return std::nullopt;
    }
    // Rewinds to the first row; the same sequence of reads then gives the same bytes again.
    std::optional<ConversionFailure> restart() override {
        next_ = 0;
        return std::nullopt;
    }

private:
    // next_ is the row the next read() starts at, counted from 0.
    std::uint32_t width_, height_, next_ = 0;
    Channels channels_;
};

// A JPEG whose scans decode, as the engine's encoder writes it.
Bytes encoded_jpeg(std::uint32_t width, std::uint32_t height, Channels channels) {
    GradientRows rows(width, height, channels);
    // Grows as the encoder hands over its output; the sink appends the piece and then returns true
    // through the comma operator.
    Bytes out;
    (void)encode_jpeg(rows, {}, [&](std::span<const std::uint8_t> b) { return append(out, b), true; }, {});
    return out;
}

// A JPEG whose Exif's IFD1 holds a thumbnail (JPEGInterchangeFormat after both IFDs).
Bytes jpeg_with_thumbnail() {
    // 8 x 6 against the main picture's 9 x 5, so the two can be told apart by size.
    const Bytes thumbnail = encoded_jpeg(8, 6, Channels::Rgb);
    // Builds the Exif for a thumbnail lying at offset `at`, counted from the start of the TIFF
    // header. 513 holds that offset, 514 the length, and compression 6 says JPEG.
    const auto exif = [&](std::uint32_t at) {
        return TiffBuilder()
            .resolution({72, 1}, {72, 1}, 2)
            .next_ifd()
            .shorts(259, {6})
            .longs(513, {at})
            .longs(514, {static_cast<std::uint32_t>(thumbnail.size())})
            .build();
    };
    const Bytes jpeg = encoded_jpeg(9, 5, Channels::Rgb);
    // The offset is the Exif's own size, found by building it once with offset 0. This works
    // because a single LONG sits inside its directory entry, so its value does not change the
    // size. The thumbnail must follow directly after the directories, with nothing between.
    return with_exif(jpeg, concat(exif(static_cast<std::uint32_t>(exif(0).size())), thumbnail));
}
#endif

// Whole pictures for the decoders: TIFFs as libtiff writes them, BMPs of every header
// and coding, a GIF and WebPs from their libraries, JPEGs and a 16-bit PNG for the
// conversions into TIFF.
std::vector<Seed> picture_seeds() {
#ifdef KORVANE_CORE_CODECS
    // Writes a 9 x 5 TIFF from a basic recipe, with `change` setting what is special about it.
    const auto tiff = [](std::uint16_t photometric, std::uint16_t spp, std::uint16_t bps, auto change) {
        TiffRecipe r;
        r.width = 9, r.height = 5, r.photometric = photometric, r.spp = spp, r.bps = bps;
        // Sized before `change` runs, so a change that alters the width, height, sample count or
        // depth must replace the samples as well.
        r.samples = sample_values(std::size_t{r.width} * r.height * spp, bps);
        if (photometric == 3) {
            // A TIFF colour map holds all reds, then all greens, then all blues: 3 << 4 = 48
            // entries for 4-bit samples. Values wrap at 16 bits, so entry 16 is 65584 - 65536 =
            // 48.
            for (unsigned i = 0; i < 3u << bps; ++i) r.colormap.push_back(static_cast<std::uint16_t>(i * 4099));
        }
        change(r);
        return libtiff_file(r);
    };
    const auto same = [](TiffRecipe&) {};
    // BMP rows are padded to a multiple of 4 bytes: three 16-bit pixels take 6, so 2 zeros follow.
    // The 555 seed reuses these bytes, which then mean other colours.
    const Bytes rows565 = {0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07, 0, 0, 0x1F, 0x00, 0x10, 0x84, 0xFF, 0xFF, 0, 0};
    // Three 24-bit pixels take 9 bytes, so each row ends with 3 bytes of padding.
    const Bytes bgr = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0};
    const std::vector<std::uint32_t> four = {0x000000, 0xFFFFFF, 0x102030, 0xC08040};
    // 5 x 4 pixels of 4 bytes, with an alpha of 0x7F, about half transparent. The lossy WebP has
    // no alpha, hence its 60 bytes.
    const Bytes rgba(20 * 4, 0x7F);
    // The BMP initialisers give width, height, bits per pixel, compression, header size, masks,
    // palette and pixel data. Compression 3 means the masks are used, 1 and 2 are RLE8 and RLE4.
    // The 32-bit rows fill 12 bytes and need no padding, so 24 bytes make both.
    return {
        {"tiff-rgb-lzw.tif", tiff(2, 3, 8, [](TiffRecipe& r) { r.compression = 5; })},
        {"tiff-grey-alpha-tiled.tif", tiff(1, 2, 8, [](TiffRecipe& r) { r.extra = 2, r.tile = 16; })},
        {"tiff-rgba-associated-planar.tif", tiff(2, 4, 16, [](TiffRecipe& r) { r.extra = 1, r.separate = true; })},
        {"tiff-bilevel-packbits.tif", tiff(0, 1, 1, [](TiffRecipe& r) { r.compression = 32773; })},
        {"tiff-palette-4.tif", tiff(3, 1, 4, same)},
        {"tiff-cmyk-big-endian.tif", tiff(5, 4, 8, [](TiffRecipe& r) { r.big_endian = true, r.bigtiff = true; })},
        {"bmp-565.bmp", bmp_bytes({3, 2, 16, 3, 40, {0xF800, 0x07E0, 0x001F}, {}, rows565})},
        {"bmp-555-v5.bmp", bmp_bytes({3, 2, 16, 0, 124, {}, {}, rows565})},
        {"bmp-32-alpha-v4.bmp", bmp_bytes({3, 2, 32, 3, 108, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {}, Bytes(24, 0x80)})},
        {"bmp-24-top-down.bmp", bmp_bytes({3, -2, 24, 0, 40, {}, {}, bgr})},
        {"bmp-24-os2.bmp", bmp_bytes({3, 2, 24, 0, 64, {}, {}, bgr})},
        {"bmp-4-core.bmp", bmp_bytes({3, 2, 4, 0, 12, {}, std::vector<std::uint32_t>(16, 0x405060), {0x12, 0x30, 0, 0, 0x30, 0x10, 0, 0}})},
        {"bmp-rle8.bmp", bmp_bytes({3, 2, 8, 1, 40, {}, four, {3, 1, 0, 0, 0, 3, 2, 1, 3, 0, 0, 2, 1, 0, 0, 1}})},
        {"bmp-rle4.bmp", bmp_bytes({3, 2, 4, 2, 40, {}, four, {3, 0x12, 0, 0, 0, 3, 0x30, 0x10, 0, 1}})},
        {"gif-interlaced-transparent.gif",
         giflib_file(4, 9, four, {GifFrame{1, 1, 3, 8, true, 2, Bytes(24, 1)}})},
        {"webp-lossless-alpha.webp", libwebp_file(5, 4, rgba, true, true)},
        {"webp-lossy.webp", libwebp_file(5, 4, Bytes(60, 0x40), false, false)},
        {"jpeg-rows-rgb.jpg", encoded_jpeg(9, 5, Channels::Rgb)},
        {"jpeg-rows-cmyk.jpg", encoded_jpeg(4, 3, Channels::Cmyk)},
        {"jpeg-rows-exif-thumbnail.jpg", jpeg_with_thumbnail()},
        {"png-rows-rgb-16.png", PngBuilder().ihdr(5, 3, 16, 2).chunk("IDAT", deflated(rows_of(5, 3, 6))).iend().build()},
    };
#else
    // An empty group, so that seed_corpus() can call this function in both builds.
    return {};
#endif
}

}  // namespace

std::vector<Seed> seed_corpus() {
    std::vector<Seed> seeds;
    // The groups are plain functions of one type, which auto* needs to deduce it from the list; a
    // new group must have the same signature. The vector a group returns lives until its inner
    // loop ends, so its seeds can be moved out.
    for (auto* part : {jpeg_seeds, png_seeds, other_seeds, picture_seeds})
        for (auto& seed : part()) seeds.push_back(std::move(seed));
    return seeds;
}

}  // namespace korvane::fuzz
