#include "tests/hostile/hostile_files.hpp"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include <zlib.h>

namespace korvane::test {
namespace {

// A failed open ends in the throw too: it sets failbit, the write then does nothing, and the check
// sees it.
void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A zlib stream of `size` zero bytes: a few kilobytes that inflate to `size`.
Bytes zlib_of_zeros(std::size_t size) {
    const Bytes zeros(size, 0);
    // compressBound gives the worst case for the buffer; compress2 replaces `length` with the size
    // really used, and the resize below cuts the rest off.
    uLongf length = compressBound(static_cast<uLong>(size));
    Bytes out(length);
    if (compress2(out.data(), &length, zeros.data(), static_cast<uLong>(size), 9) != Z_OK)
        throw std::runtime_error("zlib failed");
    out.resize(length);
    return out;
}

// A PNG any decoder reads: `width` x `height` grey-blue RGB pixels at 72 DPI.
Bytes real_png_72dpi(std::uint32_t width, std::uint32_t height) {
    Bytes rows;
    for (std::uint32_t y = 0; y < height; ++y) {
        rows.push_back(0);  // filter: none
        // Red rises by 16 per pixel, 0 to 176 across a width of 12, and wraps to 0 at x = 16. With
        // the filter byte a 12-pixel row takes 37 bytes.
        for (std::uint32_t x = 0; x < width; ++x) append(rows, Bytes{std::uint8_t(x * 16), 0x80, 0xC0});
    }
    uLongf length = compressBound(static_cast<uLong>(rows.size()));
    Bytes idat(length);
    if (compress2(idat.data(), &length, rows.data(), static_cast<uLong>(rows.size()), 9) != Z_OK)
        throw std::runtime_error("zlib failed");
    idat.resize(length);
    // pHYs counts pixels per metre: 2835 x 0.0254 is about 72 DPI.
    return PngBuilder().ihdr(width, height).phys(2835, 2835, 1).chunk("IDAT", idat).iend().build();
}

Bytes jpeg_72dpi(std::uint16_t width, std::uint16_t height) {
    return JpegBuilder().jfif(1, 72, 72).sof(width, height).sos().eoi().build();
}

}  // namespace

std::vector<HostileFile> hostile_files() {
    using E = ConversionError;
    std::vector<HostileFile> rows;

    // Debian's libpng allocates what a chunk claims before it notices the file is short.
    rows.push_back({"PngTextChunkClaims2GiB", Kind::Regular, "text.png",
                    PngBuilder()
                        .ihdr(10, 10)
                        .phys(2835, 2835, 1)
                        .chunk_raw("tEXt", 0x80000000U, bytes_of(std::string_view{"Title\0x", 7}), 0)
                        .idat()
                        .iend()
                        .build(),
                    Failure::Damaged, false, E::SourceDamaged, E::SourceDamaged});
    // Analysis never decodes, so it answers at once; only decoding would take 17 GB (and
    // libjpeg stops at 65500 pixels, so the size must come from Korvane's own reading).
    rows.push_back({"Jpeg65535By65535", Kind::Regular, "huge.jpg", jpeg_72dpi(65535, 65535), std::nullopt, true,
                    std::nullopt, E::SourceTooLarge});
    rows.push_back({"Jpeg60000By60000", Kind::Regular, "large.jpg", jpeg_72dpi(60000, 60000), std::nullopt, true,
                    std::nullopt, E::SourceTooLarge});
    rows.push_back({"PngDeclaring2To31Minus1Square", Kind::Regular, "huge.png",
                    PngBuilder().ihdr(0x7FFFFFFF, 0x7FFFFFFF).phys(2835, 2835, 1).idat().iend().build(), std::nullopt,
                    true, E::SourceTooLarge, E::ImageDataDamaged});
    // 20000 x 20000 RGBA is 1.6 GB decoded, past the 1 GiB limit; the IDAT is a real
    // stream of zeros, some thousand times smaller than what it inflates to, and it ends
    // after 16 MiB: far short of the picture, which the check of the image data sees.
    rows.push_back({"ZipBombInIdat", Kind::Regular, "bomb.png",
                    PngBuilder()
                        .ihdr(20000, 20000, 8, 6)
                        .phys(2835, 2835, 1)
                        .chunk("IDAT", zlib_of_zeros(std::size_t{16} << 20))
                        .iend()
                        .build(),
                    std::nullopt, true, E::SourceTooLarge, E::ImageDataDamaged});
    {
        TiffBuilder loop;
        loop.size(64, 48).resolution({72, 1}, {72, 1}, 2).next_ifd().size(8, 8).link(1, 0);
        rows.push_back({"TiffWithIfdLoop", Kind::Regular, "loop.tif", loop.build(), Failure::Damaged, false,
                        std::nullopt, std::nullopt});
    }
    rows.push_back({"ExifOffsetsPastTheEnd", Kind::Regular, "exif.jpg",
                    JpegBuilder()
                        .exif(TiffBuilder()
                                  .entry_at(tiff_tag::XResolution, tiff_type::Rational, 1, 0xFFFFFFF0U)
                                  .entry_at(tiff_tag::YResolution, tiff_type::Rational, 1, 0x7FFFFFFFU)
                                  .build())
                        .sof(600, 400)
                        .sos()
                        .eoi()
                        .build(),
                    Failure::Damaged, false, std::nullopt, std::nullopt});
    {
        // After the JFIF, a chain of comments that reaches the end of the file, no frame.
        JpegBuilder endless;
        endless.jfif(1, 300, 300);
        for (int i = 0; i < 2000; ++i) endless.segment(0xFE, Bytes(30, 'x'));
        rows.push_back({"JpegWhoseSegmentsNeverEnd", Kind::Regular, "endless.jpg", endless.build(),
                        Failure::Damaged, false, std::nullopt, std::nullopt});
    }
    {
        Bytes fill = JpegBuilder().jfif(1, 300, 300).build();
        fill.resize(fill.size() + (std::size_t{1} << 20), 0xFF);
        rows.push_back({"JpegOfFillBytesOnly", Kind::Regular, "fill.jpg", fill, Failure::Damaged, false,
                        std::nullopt, std::nullopt});
    }
    rows.push_back({"Directory", Kind::Directory, "ordner.jpg", {}, Failure::Unreadable, false, std::nullopt, std::nullopt});
    rows.push_back({"FifoWithoutWriter", Kind::Fifo, "pipe.jpg", {}, Failure::Unreadable, false, std::nullopt, std::nullopt});
    rows.push_back({"DanglingSymlink", Kind::DanglingSymlink, "weg.jpg", {}, Failure::Unreadable, false, std::nullopt, std::nullopt});
    rows.push_back({"PathWithUmlautsAndSpaces", Kind::Regular, "Übergröße für den Druck ä ö ü ß.png",
                    real_png_72dpi(12, 8), std::nullopt, true, std::nullopt, std::nullopt});
    return rows;
}

// Leaves out the rows without bytes, whose expected Unreadable comes from the path and not from
// content.
std::vector<HostileFile> regular_rows() {
    std::vector<HostileFile> rows;
    for (auto& row : hostile_files())
        if (row.kind == Kind::Regular) rows.push_back(std::move(row));
    return rows;
}

// `folder` must exist already. The caller keeps it and removes what was placed.
std::filesystem::path place(const HostileFile& file, const std::filesystem::path& folder) {
    // Going through u8string marks the name as UTF-8, so the umlauts do not depend on how the
    // platform reads narrow strings.
    const auto path = folder / std::filesystem::path(std::u8string(file.file_name.begin(), file.file_name.end()));
    switch (file.kind) {
        case Kind::Regular: write_file(path, file.bytes); break;
        case Kind::Directory: std::filesystem::create_directory(path); break;
        case Kind::Fifo:
            if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
            break;
        // The link dangles because nothing here creates its target.
        case Kind::DanglingSymlink: std::filesystem::create_symlink(folder / "nicht-da.jpg", path); break;
    }
    return path;
}

}  // namespace korvane::test
