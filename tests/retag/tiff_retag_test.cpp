// The lossless TIFF retag on files libtiff writes: every colour model, depth, layout,
// byte order, BigTIFF and several pages. Every page declares 300 x 300 per inch to the
// engine, to libtiff, to tiffinfo and to ExifTool, every other tag reads as before, and
// the image data are the same bytes.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>
#include <string>

#include "core/formats/file_pieces.hpp"
#include "core/formats/image_header.hpp"
#include "core/retag/retag.hpp"
#include "core/retag/tiff_retag.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/noted_reads.hpp"
#include "tests/support/peer_tools.hpp"
#include "tests/support/process/run_process.hpp"
#include "tests/support/xmp_packets.hpp"
#include "tests/write/file_access.hpp"
#include "tests/write/retag_expectations.hpp"

namespace korvane::test {
namespace {

// Neither side is a multiple of 16 and 13 is not one of 5, so the last tiles and the last strip
// are only partly filled: 13 rows make strips of 5, 5 and 3.
constexpr std::uint32_t width = 21, height = 13;

// Photoshop's image resources: ResolutionInfo at 72 pixels per inch, and a copyright flag.
Bytes photoshop_72() {
    Bytes r = bytes_of("8BIM");
    append(r, Bytes{0x03, 0xED, 0, 0, 0, 0, 0, 16, 0, 72, 0, 0, 0, 1, 0, 2, 0, 72, 0, 0, 0, 1, 0, 2});
    append(r, bytes_of("8BIM"));
    append(r, Bytes{0x04, 0x0A, 0, 0, 0, 0, 0, 1, 1, 0});
    return r;
}

// The defaults describe an ordinary page at 72 per inch, so a row names only what differs.
struct Page {
    std::optional<float> dpi = 72;  // nullopt: no resolution tags at all
    std::uint16_t unit = RESUNIT_INCH;
    // 0 marks a page in its own right. Another value, such as a reduced copy, leaves the directory
    // in the file but out of the pages the engine is expected to judge.
    std::uint32_t subfile = 0;
};

struct TiffRecipe {
    // This goes to TIFFOpen unchanged; a plain "w" writes in the byte order of the machine.
    const char* mode = "w";  // "wb" big-endian, "wl" little-endian, "w8" BigTIFF
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    // The colour samples only; an alpha channel asked for by `extra` is added on top when the file
    // is written.
    std::uint16_t samples = 3;
    std::uint16_t bits = 8;
    std::uint16_t extra = 0;  // EXTRASAMPLE_* of one alpha channel; 0: none
    std::uint16_t compression = COMPRESSION_NONE;
    bool tiled = false;
    bool planar = false;
    // One directory is written for each entry, in this order.
    std::vector<Page> pages{Page{}};
    bool photoshop = false;
    bool xmp = false;
    bool icc = false;
};

// What libtiff writes for `recipe`, with a pattern of pixels in several strips or tiles.
Bytes make_tiff(const TiffRecipe& r, const std::filesystem::path& path) {
    TIFF* tif = TIFFOpen(path.c_str(), r.mode);
    EXPECT_NE(tif, nullptr);
    // The function returns a value, so it cannot use a fatal assertion. It returns no bytes
    // instead, and the tests stop on an empty source.
    if (tif == nullptr) return {};
    // RGB with alpha gives 3 + 1 = 4 samples per pixel.
    const std::uint16_t spp = r.samples + (r.extra ? 1 : 0);
    for (const Page& page : r.pages) {
        // TIFFWriteDirectory starts the next directory from defaults, so every tag has to be set
        // again for each page.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, r.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, r.photometric);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, r.compression);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, r.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_SOFTWARE, "korvane test");
        if (page.subfile != 0) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, page.subfile);
        // libtiff checks the number of extra samples against the samples per pixel, so that tag
        // has to be set first, as it is above.
        if (r.extra) {
            const std::uint16_t extra[] = {r.extra};
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        if (r.photometric == PHOTOMETRIC_PALETTE) {
            // libtiff takes 2^bits entries from each of the three arrays, so the map must have
            // that length and the bits must already be set: 16 entries for 4 bits, 256 for 8.
            std::vector<std::uint16_t> map(std::size_t{1} << r.bits);
            // A factor of 257 spreads an 8-bit index over the 16-bit range: 255 * 257 = 65535.
            for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint16_t>(i * 257);
            TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
        }
        if (r.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
        // A page without a resolution gets no unit either, so the retag has to supply all three
        // tags.
        if (page.dpi) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, *page.dpi);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, *page.dpi);
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, page.unit);
        }
        // The addresses are compared, so only the first page of the recipe carries the metadata,
        // even if a later page has equal values.
        if (&page == &r.pages.front()) {
            // TIFFSetField takes variable arguments and converts nothing, so the count has to be
            // cast to the 32-bit type libtiff reads.
            if (r.xmp) TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(xmp_72_per_inch.size()), xmp_72_per_inch.data());
            const Bytes ps = photoshop_72();
            if (r.photoshop) TIFFSetField(tif, TIFFTAG_PHOTOSHOP, static_cast<std::uint32_t>(ps.size()), ps.data());
            const Bytes icc(132, 7);
            if (r.icc) TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(icc.size()), icc.data());
        }
        // TIFF wants tile sides in multiples of 16. An image of 21 x 13 takes two tiles across and
        // one down, and planar RGB stores that pair for each sample, six in all.
        if (r.tiled) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
            // The tile size depends on the tile sides, depth, samples and planar setting, so it
            // can be asked for only after those are set.
            Bytes tile(static_cast<std::size_t>(TIFFTileSize(tif)));
            for (std::uint32_t t = 0; t < TIFFNumberOfTiles(tif); ++t) {
                // The tile number is part of the pattern, so two tiles swapped by a retag would
                // not compare equal.
                for (std::size_t i = 0; i < tile.size(); ++i) tile[i] = static_cast<std::uint8_t>(i * 3 + t);
                TIFFWriteEncodedTile(tif, t, tile.data(), static_cast<tmsize_t>(tile.size()));
            }
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 5);
            // With interleaved samples a row of 8-bit RGB is 21 * 3 = 63 bytes; stored in planes
            // it is 21.
            Bytes row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
            // Planes are written one after the other, each from top to bottom, because compressed
            // rows must reach libtiff in order within a strip. Interleaved samples need a single
            // pass.
            for (std::uint16_t s = 0; s < (r.planar ? spp : 1); ++s) {
                for (std::uint32_t y = 0; y < height; ++y) {
                    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 7 + y * 5 + s);
                    TIFFWriteScanline(tif, row.data(), y, s);
                }
            }
        }
        // This ends the page; the next turn of the loop begins a new directory.
        TIFFWriteDirectory(tif);
    }
    // The file must be closed before it is read back, so that libtiff has written everything out.
    TIFFClose(tif);
    return read_file(path);
}

// Every strip or tile of every directory, as stored.
std::vector<Bytes> raw_data(const std::filesystem::path& path) {
    std::vector<Bytes> out;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return out;
    // TIFFOpen has already read the first directory, so the loop handles it before asking for the
    // next one.
    do {
        const bool tiled = TIFFIsTiled(tif);
        const std::uint32_t n = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
        for (std::uint32_t i = 0; i < n; ++i) {
            // 65536 bytes hold any strip or tile made here: the largest uncompressed one, a 16 x
            // 16 CMYK tile, has 1024. The raw calls do not decompress, so a re-encoded strip would
            // show.
            Bytes b(1 << 16);
            const tmsize_t got = tiled ? TIFFReadRawTile(tif, i, b.data(), static_cast<tmsize_t>(b.size()))
                                       : TIFFReadRawStrip(tif, i, b.data(), static_cast<tmsize_t>(b.size()));
            // libtiff returns -1 when a read fails. The piece is then kept as an empty entry, so
            // the later ones stay at their index.
            b.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
            out.push_back(std::move(b));
        }
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return out;
}

// Per directory libtiff reads: x and y resolution and the unit.
std::vector<std::tuple<float, float, std::uint16_t>> libtiff_resolutions(const std::filesystem::path& path) {
    std::vector<std::tuple<float, float, std::uint16_t>> out;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return out;
    do {
        float x = 0, y = 0;
        std::uint16_t unit = 0;
        // -1 marks a missing tag, which no expected resolution can equal.
        if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x)) x = -1;
        if (!TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)) y = -1;
        // The defaulted call reports inches when the unit tag is absent, so this shows what
        // libtiff takes the unit to be, not whether the tag is there.
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        out.emplace_back(x, y, unit);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return out;
}

struct TiffRow {
    std::string name;
    TiffRecipe recipe;
};

void PrintTo(const TiffRow& row, std::ostream* os) { *os << row.name; }

// The rows vary one property at a time or combine a few. 28.35 per centimetre is about 72 per inch
// (28.35 * 2.54 = 72.01), so that page needs both its unit and its numbers changed.
std::vector<TiffRow> tiff_rows() {
    // The empty optional leaves all three resolution tags out of the page.
    const Page none{std::nullopt};
    return {
        {"Rgb", {}},
        {"RgbLzw", {.compression = COMPRESSION_LZW}},
        {"RgbDeflateBigEndian", {.mode = "wb", .compression = COMPRESSION_ADOBE_DEFLATE}},
        {"Cmyk", {.photometric = PHOTOMETRIC_SEPARATED, .samples = 4}},
        {"CmykPlanarLzw", {.mode = "wb", .photometric = PHOTOMETRIC_SEPARATED, .samples = 4,
                           .compression = COMPRESSION_LZW, .planar = true}},
        {"GreyWithAlpha", {.photometric = PHOTOMETRIC_MINISBLACK, .samples = 1, .extra = EXTRASAMPLE_UNASSALPHA}},
        {"RgbaAssociated", {.extra = EXTRASAMPLE_ASSOCALPHA}},
        {"Rgb16Bit", {.bits = 16}},
        {"Grey16BitBigEndian", {.mode = "wb", .photometric = PHOTOMETRIC_MINISBLACK, .samples = 1, .bits = 16}},
        {"Palette", {.photometric = PHOTOMETRIC_PALETTE, .samples = 1}},
        {"FourBitPalette", {.photometric = PHOTOMETRIC_PALETTE, .samples = 1, .bits = 4}},
        {"Bilevel", {.photometric = PHOTOMETRIC_MINISWHITE, .samples = 1, .bits = 1}},
        {"Tiled", {.tiled = true}},
        {"TiledPlanar", {.mode = "wb", .tiled = true, .planar = true}},
        {"BigTiff", {.mode = "w8"}},
        {"BigTiffBigEndianTiledCmyk", {.mode = "w8b", .photometric = PHOTOMETRIC_SEPARATED, .samples = 4, .tiled = true}},
        {"BigTiffWithoutResolution", {.mode = "w8", .pages = {none}}},
        {"BigTiffPagesAndXmp", {.mode = "w8", .pages = {Page{}, none, Page{150}}, .xmp = true}},
        {"ThreePages", {.pages = {Page{72}, Page{150}, Page{600}}}},
        {"PageWithoutResolution", {.pages = {Page{72}, none, Page{96}}}},
        {"NoResolutionAtAll", {.pages = {none}}},
        {"CentimetreUnit", {.pages = {Page{28.35f, RESUNIT_CENTIMETER}}}},
        {"UnitNone", {.pages = {Page{72, RESUNIT_NONE}}}},
        {"ReducedCopyAfterThePage", {.pages = {Page{72}, Page{18, RESUNIT_INCH, FILETYPE_REDUCEDIMAGE}}}},
        {"PhotoshopAndXmp", {.photoshop = true, .xmp = true, .icc = true}},
        {"PhotoshopXmpBigEndianWithoutResolution", {.mode = "wb", .pages = {none}, .photoshop = true, .xmp = true}},
        {"AlreadyAt300", {.pages = {Page{300}}}},
    };
}

// tiffinfo's account of a file, without the lines that say where a directory stands or
// what resolution it declares (and, where the XMP was rewritten, its length).
std::string tiffinfo_without_resolution(const std::filesystem::path& file) {
    const auto result = run_process("tiffinfo", {file.string()});
    std::istringstream lines(result.out);
    std::string kept, line;
    while (std::getline(lines, line)) {
        // A page that gets a new directory stands at another offset, so this line may differ
        // though nothing else does.
        if (line.find("TIFF Directory at offset") != std::string::npos) continue;
        // This drops the resolution as well as the unit, since both lines contain the word.
        if (line.find("Resolution") != std::string::npos) continue;
        if (line.find("XMLPacket") != std::string::npos) continue;
        kept += line + '\n';
    }
    return kept;
}

class TiffRetag : public testing::TestWithParam<TiffRow> {};

TEST_P(TiffRetag, EveryPageDeclares300AndEverythingElseStays) {
    const TiffRecipe& recipe = GetParam().recipe;
    TempDir dir;
    const auto source_path = dir.path() / "quelle.tif";
    const Bytes source = make_tiff(recipe, source_path);
    // An empty source means libtiff could not write or the file could not be read back; nothing
    // after this would mean anything.
    ASSERT_FALSE(source.empty());
    const auto result = retag_to_300dpi(source);
    ASSERT_TRUE(std::holds_alternative<Bytes>(result)) << static_cast<int>(std::get<StructureError>(result));
    const Bytes& out = std::get<Bytes>(result);
    const auto out_path = dir.write("ziel.tif", out);

    // The engine: one field per page of its own, each at 300.
    const auto own_pages = std::count_if(recipe.pages.begin(), recipe.pages.end(),
                                         [](const Page& p) { return p.subfile == 0; });
    // With a reduced copy after the page, the engine is expected to judge one field while libtiff
    // below still finds two directories.
    EXPECT_EQ(expect_reads_300_whole(out, width, height).size(), static_cast<std::size_t>(own_pages));

    // libtiff: every directory, reduced copies too, at 300 per inch.
    const auto resolutions = libtiff_resolutions(out_path);
    // A file libtiff cannot open gives an empty list, so this also shows that the output is still
    // readable and that no directory was lost or added to the chain.
    ASSERT_EQ(resolutions.size(), recipe.pages.size());
    for (const auto& [x, y, unit] : resolutions) {
        EXPECT_EQ(x, 300.0f);
        EXPECT_EQ(y, 300.0f);
        EXPECT_EQ(unit, RESUNIT_INCH);
    }
    // The image data, strip by strip, and every other tag as it was.
    EXPECT_EQ(raw_data(out_path), raw_data(source_path));
    // tiffinfo lists the tags of each directory, so a tag dropped while a directory was rebuilt
    // shows up as a missing line.
    EXPECT_EQ(tiffinfo_without_resolution(out_path), tiffinfo_without_resolution(source_path));
    // Nothing of the source moved: it is all there, at its place, but for the fields that
    // declare a resolution and the links to new directories.
    ASSERT_GE(out.size(), source.size());
    // This counts the positions where the two files differ, over the length of the source. The
    // size check before it keeps the walk inside `out`; bytes appended by the retag are not
    // counted.
    const auto differ = std::inner_product(source.begin(), source.end(), out.begin(), std::size_t{0}, std::plus<>(),
                                           [](std::uint8_t a, std::uint8_t b) { return a != b ? 1 : 0; });
    // The limit grows with the pages: three pages allow 120 changed bytes, and a Photoshop block
    // adds 8. Data shifted by even one byte would go far beyond it in most files.
    EXPECT_LE(differ, 40u * recipe.pages.size() + (recipe.photoshop ? 8 : 0));

    // ExifTool: every resolution it finds, in every directory and in Photoshop's and XMP's
    // copies, says 300 per inch.
    const auto values = exiftool_resolution_values(out_path);
    // ExifTool groups its values by directory, so counting XResolution over the IFD groups gives
    // one per directory, reduced copies included.
    const auto directories = std::count_if(values.begin(), values.end(), [](const ExifToolValue& v) {
        return v.group.starts_with("IFD") && v.tag == "XResolution";
    });
    EXPECT_EQ(directories, static_cast<std::ptrdiff_t>(recipe.pages.size()));
    for (const ExifToolValue& v : values) {
        // Units are codes and everything else is a number of pixels, so they are told apart by tag
        // name. A value that is not numeric makes std::stod throw and fails the test.
        if (v.tag == "ResolutionUnit") {
            EXPECT_EQ(v.value, "2") << v.group;  // inches
        } else if (v.tag.starts_with("DisplayedUnits")) {
            EXPECT_EQ(v.value, "1") << v.group;  // Photoshop's pixels per inch
        } else {
            EXPECT_EQ(std::stod(v.value), 300.0) << v.group << " " << v.tag << " " << v.value;
        }
    }
    // The loop above judges only what ExifTool found, so a lost XMP copy would pass it; this
    // requires the copy to be there.
    if (recipe.xmp) {
        EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](const ExifToolValue& v) {
            return v.group == "XMP-tiff" && v.tag == "XResolution";
        }));
    }
    // The same holds for Photoshop's copy: it has to be present, not just free of a wrong value.
    if (recipe.photoshop) {
        EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](const ExifToolValue& v) {
            return v.group == "Photoshop" && v.tag == "XResolution";
        }));
    }
}

// Both tests on the fixture take these rows, the one above and the one that reads from the file.
INSTANTIATE_TEST_SUITE_P(Libtiff, TiffRetag, testing::ValuesIn(tiff_rows()),
                         [](const testing::TestParamInfo<TiffRow>& info) { return info.param.name; });

// Where every strip or tile of every directory lies, as libtiff finds them.
std::vector<std::pair<std::uint64_t, std::uint64_t>> data_ranges(const std::filesystem::path& path) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return out;
    do {
        const bool tiled = TIFFIsTiled(tif);
        const std::uint32_t n = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
        // libtiff owns these arrays and they belong to the current directory, so the ranges are
        // copied out before the next one is read.
        std::uint64_t* offsets = nullptr;
        std::uint64_t* counts = nullptr;
        TIFFGetField(tif, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets);
        TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts);
        // The null checks stand in the loop condition, so a directory without offsets or counts
        // adds no ranges.
        for (std::uint32_t i = 0; offsets != nullptr && counts != nullptr && i < n; ++i) {
            // Ranges are half open: the end is the first byte after the strip or tile.
            out.emplace_back(offsets[i], offsets[i] + counts[i]);
        }
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return out;
}

// A file of any size is retagged where it lies: read through its structures alone, the
// retag makes the very file it makes of the bytes in memory, and reads no byte of the
// image data.
TEST_P(TiffRetag, FromTheFileReadsNoImageDataAndMakesTheSameFile) {
    TempDir dir;
    const auto path = dir.path() / "quelle.tif";
    const Bytes source = make_tiff(GetParam().recipe, path);
    ASSERT_FALSE(source.empty());
    // The result in memory is the yardstick here; what it declares is judged by the test above.
    const auto in_memory = retag_to_300dpi(source);
    ASSERT_TRUE(std::holds_alternative<Bytes>(in_memory));

    // This serves the source's bytes and keeps the range of each read, which the last loop goes
    // through.
    NotedReads file(source);
    const auto retagged = retag_tiff_to_300dpi_in_pieces(FilePieces(file));
    // The held type must be checked first, since std::get on a refusal would throw.
    ASSERT_TRUE(std::holds_alternative<RetaggedFile>(retagged));
    const auto parts = std::get<RetaggedFile>(retagged).parts();
    Bytes joined;
    for (const FilePart& part : parts) {
        if (part.from_source) {
            // A part that runs past the source would make the iterators below invalid, so the test
            // stops before they are formed.
            ASSERT_LE(part.offset + part.length, source.size());
            joined.insert(joined.end(), source.begin() + static_cast<std::ptrdiff_t>(part.offset),
                          source.begin() + static_cast<std::ptrdiff_t>(part.offset + part.length));
        } else {
            joined.insert(joined.end(), part.made.begin(), part.made.end());
        }
    }
    // The plain comparison keeps GoogleTest from printing two whole files when they differ.
    EXPECT_TRUE(joined == std::get<Bytes>(in_memory));

    // The ranges come from libtiff and not from the engine, so a strip the engine misplaced cannot
    // hide a read of it.
    const auto data = data_ranges(path);
    // Without any ranges the loops below would have nothing to compare and would pass.
    ASSERT_FALSE(data.empty());
    for (const auto& [from, to] : file.reads) {
        for (const auto& [data_from, data_to] : data) {
            // Two half-open ranges overlap when each starts before the other ends. A read [0, 8)
            // and data from 8 on only touch, as 8 < 8 is false, and that is allowed.
            ASSERT_FALSE(from < data_to && data_from < to)
                << "read [" << from << ", " << to << ") of image data [" << data_from << ", " << data_to << ")";
        }
    }
}

}  // namespace
}  // namespace korvane::test
