// TIFFs that libtiff writes, converted to every target: into TIFF the same file with
// every page at 300 (tiffcmp finds nothing else changed), into JPEG and PNG the pixels
// that target holds, as libtiff, libjpeg, libpng and ImageMagick read them; what a target
// cannot hold is refused and nothing is written. ExifTool and tiffinfo read 300 in every
// field of every file written. The peers' checks run where the tools are installed.

#include <gtest/gtest.h>

#include <tiff.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "core/conversion/conversion.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/codecs/libtiff_reference.hpp"
#include "tests/codecs/reference_codecs.hpp"
#include "tests/support/jpeg_builder.hpp"
#include "tests/support/peer_tools.hpp"
#include "tests/support/picture_files.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/xmp_packets.hpp"
#include "tests/write/file_access.hpp"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using E = ConversionError;

constexpr std::uint32_t w = 37, h = 23;

// An ICC profile's header naming `space`, the rest zeros: carried, never parsed.
Bytes icc_of(std::string_view space) {
    Bytes icc(300, 0);
    icc[2] = 0x01, icc[3] = 0x2C;  // 300 bytes
    std::copy(space.begin(), space.end(), icc.begin() + 16);
    std::copy_n("acsp", 4, icc.begin() + 36);
    return icc;
}

TiffRecipe recipe(std::uint16_t photometric, std::uint16_t spp, std::uint16_t bps) {
    TiffRecipe r;
    r.width = w, r.height = h, r.photometric = photometric, r.spp = spp, r.bps = bps;
    r.samples = sample_values(std::size_t{w} * h * spp, bps);
    return r;
}

template <typename Change>
TiffRecipe with(TiffRecipe r, Change change) {
    change(r);
    return r;
}

// The last sample of each pixel, alpha, set to `value`.
void set_alpha(TiffRecipe& r, std::uint32_t value) {
    for (std::size_t i = r.spp - 1u; i < r.samples.size(); i += r.spp) r.samples[i] = value;
}

// Colour that never exceeds its alpha, as premultiplied samples are.
void premultiply(TiffRecipe& r) {
    for (std::size_t i = 0; i < r.samples.size(); i += r.spp) {
        const std::uint32_t a = r.samples[i + r.spp - 1];
        for (std::size_t c = 0; c + 1 < r.spp; ++c) r.samples[i + c] = a == 0 ? 0 : r.samples[i + c] % (a + 1);
    }
}

struct Row {
    std::string name;
    TiffRecipe recipe;
    std::optional<E> into_jpeg, into_png;  // the refusal, or nullopt: written
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

std::vector<Row> rows() {
    const TiffRecipe rgb = with(recipe(PHOTOMETRIC_RGB, 3, 8), [](TiffRecipe& r) { r.compression = COMPRESSION_LZW; });
    const TiffRecipe cmyk = with(recipe(PHOTOMETRIC_SEPARATED, 4, 8), [](TiffRecipe& r) {
        r.compression = COMPRESSION_LZW;
        r.icc = icc_of("CMYK");
    });
    const TiffRecipe cmyk_alpha = with(recipe(PHOTOMETRIC_SEPARATED, 5, 8), [](TiffRecipe& r) {
        r.extra = EXTRASAMPLE_UNASSALPHA;
    });
    const TiffRecipe grey_alpha = with(recipe(PHOTOMETRIC_MINISBLACK, 2, 8), [](TiffRecipe& r) {
        r.extra = EXTRASAMPLE_UNASSALPHA;
    });
    const TiffRecipe rgba = with(recipe(PHOTOMETRIC_RGB, 4, 8), [](TiffRecipe& r) {
        r.extra = EXTRASAMPLE_UNASSALPHA;
        r.compression = COMPRESSION_ADOBE_DEFLATE;
    });
    const TiffRecipe palette = with(recipe(PHOTOMETRIC_PALETTE, 1, 8), [](TiffRecipe& r) {
        for (unsigned k = 0; k < 3; ++k) {
            for (unsigned i = 0; i < 256; ++i) r.colormap.push_back(static_cast<std::uint16_t>(((i * (k + 3) * 37) % 256) * 257));
        }
    });
    const std::optional<float> none;
    return {
        {"Rgb", rgb, {}, {}},
        {"CmykWithItsProfile", cmyk, {}, E::PngCannotHoldCmyk},
        {"Cmyk16BitTiledPlanar",
         with(recipe(PHOTOMETRIC_SEPARATED, 4, 16),
              [](TiffRecipe& r) { r.tile = 16, r.separate = true, r.compression = COMPRESSION_ADOBE_DEFLATE; }),
         {}, E::PngCannotHoldCmyk},
        {"CmykWithOpaqueAlpha", with(cmyk_alpha, [](TiffRecipe& r) { set_alpha(r, 255); }), {}, E::PngCannotHoldCmyk},
        {"CmykWithTransparency", cmyk_alpha, E::CmykTransparencyOnlyInTiff, E::PngCannotHoldCmyk},
        {"GreyWithAlpha", grey_alpha, E::JpegCannotHoldTransparency, {}},
        {"RgbaUnassociated", rgba, E::JpegCannotHoldTransparency, {}},
        {"RgbaAssociated", with(rgba, [](TiffRecipe& r) { r.extra = EXTRASAMPLE_ASSOCALPHA, premultiply(r); }),
         E::JpegCannotHoldTransparency, {}},
        {"RgbaAssociatedOpaque",
         with(rgba, [](TiffRecipe& r) { r.extra = EXTRASAMPLE_ASSOCALPHA, set_alpha(r, 255); }), {}, {}},
        {"Rgb16Bit", recipe(PHOTOMETRIC_RGB, 3, 16), {}, {}},
        {"Grey16BitBigEndian", with(recipe(PHOTOMETRIC_MINISBLACK, 1, 16), [](TiffRecipe& r) { r.big_endian = true; }),
         {}, {}},
        {"Palette", palette, {}, {}},
        {"Tiled", with(rgb, [](TiffRecipe& r) { r.tile = 16; }), {}, {}},
        {"Planar", with(rgb, [](TiffRecipe& r) { r.separate = true; }), {}, {}},
        {"BigEndian", with(rgb, [](TiffRecipe& r) { r.big_endian = true; }), {}, {}},
        {"BigTiff", with(rgb, [](TiffRecipe& r) { r.bigtiff = true; }), {}, {}},
        {"ThreePages", with(rgb, [](TiffRecipe& r) { r.pages = {72.0f, 150.0f, 600.0f}; }), E::SeveralPictures,
         E::SeveralPictures},
        {"APageWithoutResolution", with(rgb, [none](TiffRecipe& r) { r.pages = {72.0f, none, 96.0f}; }),
         E::SeveralPictures, E::SeveralPictures},
        {"WithoutResolution", with(rgb, [none](TiffRecipe& r) { r.pages = {none}; }), {}, {}},
        {"PhotoshopAndXmpResolution", with(rgb, [](TiffRecipe& r) {
             r.photoshop = photoshop_resource(0x03ED, photoshop_resolution_info(72U << 16, 72U << 16));
             r.xmp = Bytes(xmp_72_per_inch.begin(), xmp_72_per_inch.end());
         }),
         {}, {}},
    };
}

// `path` in single quotes after a space, appended piece by piece: GCC 12 at -O3 (the
// Windows build) takes a joined temporary's copy for overlapping.
std::string& quoted(std::string& command, const fs::path& path) {
    command.append(" '");
    command.append(path.string());
    command.push_back('\'');
    return command;
}

bool is_cmyk(const TiffRecipe& r) { return r.photometric == PHOTOMETRIC_SEPARATED; }

// ImageMagick's samples of `file` (its first picture) as `format` ("rgba", "cmyk",
// "gray", "rgb") of `depth` bits.
std::optional<Bytes> imagemagick_samples(const fs::path& file, const std::string& format, int depth) {
    fs::path raw = file;
    raw.replace_extension(format);
    fs::path first = file;
    first += "[0]";
    fs::path into = format;
    into += ":";
    into += raw;
    std::string convert = "convert";
    quoted(convert, first).append(" -depth ").append(std::to_string(depth));
    if (!run_command(quoted(convert, into))) {
        return std::nullopt;
    }
    return read_file(raw);
}

// Every resolution ExifTool finds in `file` says 300 per inch (11811 per metre in PNG,
// and 118.11 per centimetre where a group's unit is centimetres), and it finds
// `at_least` of them.
void expect_exiftool_reads_300(const fs::path& file, std::size_t at_least) {
    if (!have_tool("exiftool")) return;
    const auto values = exiftool_resolution_values(file);
    const auto per_centimetre = [&values](const std::string& group) {
        return std::any_of(values.begin(), values.end(), [&group](const ExifToolValue& v) {
            return v.group == group && v.tag == "ResolutionUnit" && v.value == "3";
        });
    };
    std::size_t found = 0;
    for (const ExifToolValue& v : values) {
        if (v.tag == "XResolution" || v.tag == "YResolution") {
            if (per_centimetre(v.group)) {
                EXPECT_NEAR(std::stod(v.value), 300 / 2.54, 0.01) << v.group << " " << v.tag;
            } else {
                EXPECT_EQ(std::stod(v.value), 300.0) << v.group << " " << v.tag;
            }
            ++found;
        } else if (v.tag.starts_with("PixelsPerUnit")) {
            EXPECT_EQ(v.value, "11811") << v.group << " " << v.tag;
            ++found;
        }
    }
    EXPECT_GE(found, at_least) << "ExifTool finds too few resolutions";
}

// The channels a JPEG of the source holds: CMYK, grey (a palette of grey too) or RGB.
int jpeg_components(const TiffRecipe& r) {
    if (is_cmyk(r)) return 4;
    return r.photometric == PHOTOMETRIC_MINISBLACK ? 1 : 3;
}

std::string raw_format_of(int components) { return components == 4 ? "cmyk" : components == 1 ? "gray" : "rgb"; }

// The source's pages all at 300 and nothing else changed, as libtiff, tiffcmp, tiffinfo
// and ExifTool read them.
void expect_same_tiff_at_300(const Row& row, const Bytes& source, const fs::path& from, const fs::path& to) {
    const Bytes out = read_file(to);
    const auto before = libtiff_read(source), after = libtiff_read(out);
    // libtiff_read reads strips, not tiles: tiffcmp compares a tiled file's data.
    ASSERT_TRUE(row.recipe.tile != 0 || (before && after));
    if (!before || !after) return expect_exiftool_reads_300(to, 2 * row.recipe.pages.size());
    EXPECT_TRUE(after->samples == before->samples);
    EXPECT_EQ(after->directories, static_cast<int>(row.recipe.pages.size()));
    EXPECT_EQ(after->x_resolution, 300.0f);
    EXPECT_EQ(after->y_resolution, 300.0f);
    EXPECT_EQ(after->resolution_unit, RESUNIT_INCH);
    EXPECT_TRUE(after->icc == before->icc);
    if (have_tool("tiffcmp")) {
        // tiffcmp compares the data and the fields of every page; it reports a resolution
        // that differs but counts only the rest.
        std::string tiffcmp = "tiffcmp";
        const auto diff = run_command(quoted(quoted(tiffcmp, from), to).append(" 2>&1"));
        ASSERT_TRUE(diff.has_value()) << "tiffcmp finds the files differ";
        std::istringstream lines(*diff);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_TRUE(line.find("Resolution") != std::string::npos || line.starts_with("Directory ")) << line;
        }
    }
    if (have_tool("tiffinfo")) {
        std::string tiffinfo = "tiffinfo";
        const auto info = run_command(quoted(tiffinfo, to).append(" 2>&1"));
        ASSERT_TRUE(info.has_value());
        std::size_t pages_at_300 = 0;
        for (std::size_t at = 0; (at = info->find("Resolution: 300, 300 pixels/inch", at)) != std::string::npos; ++at) {
            ++pages_at_300;
        }
        EXPECT_EQ(pages_at_300, row.recipe.pages.size()) << *info;
        EXPECT_EQ(info->find("Warning"), std::string::npos) << *info;
    }
    expect_exiftool_reads_300(to, 2 * row.recipe.pages.size());
}

// Within JPEG's quality 100 of the source as ImageMagick decodes both, and libjpeg and
// ImageMagick decode the same values from it (Adobe's inverted CMYK read by libjpeg as
// stored, by ImageMagick as ink).
void expect_jpeg_of_source(const Row& row, const fs::path& from, const fs::path& to) {
    const auto jpeg = libjpeg_read(read_file(to));
    ASSERT_TRUE(jpeg.has_value());
    const int components = jpeg_components(row.recipe);
    EXPECT_EQ(jpeg->components, components);
    EXPECT_EQ(jpeg->adobe, components == 4) << "the Adobe marker names CMYK's inverted form";
    EXPECT_TRUE(jpeg->icc == row.recipe.icc) << "the profile is carried as stored";
    if (have_tool("convert")) {
        const std::string format = raw_format_of(components);
        const auto by_source = imagemagick_samples(from, format, 8), by_jpeg = imagemagick_samples(to, format, 8);
        ASSERT_TRUE(by_source && by_jpeg && !by_source->empty());
        EXPECT_GE(psnr(*by_source, *by_jpeg), 40.0);
        Bytes libjpeg_as_imagemagick = jpeg->samples;
        if (components == 4) {
            for (auto& v : libjpeg_as_imagemagick) v = static_cast<std::uint8_t>(255 - v);
        }
        EXPECT_TRUE(libjpeg_as_imagemagick == *by_jpeg) << "libjpeg and ImageMagick decode other values";
    }
    expect_exiftool_reads_300(to, 2);
}

// Every value exact: libpng reads libtiff's samples where the TIFF stores what PNG holds,
// and ImageMagick decodes the same RGBA from both files at the PNG's depth.
void expect_png_of_source(const Row& row, const Bytes& source, const fs::path& from, const fs::path& to) {
    const auto png = libpng_read(read_file(to));
    const auto stored = libtiff_read(source);
    ASSERT_TRUE(png && (stored || row.recipe.tile != 0));
    EXPECT_EQ(png->depth, row.recipe.bps);
    EXPECT_TRUE(png->icc == row.recipe.icc);
    const bool as_stored = (row.recipe.photometric == PHOTOMETRIC_MINISBLACK || row.recipe.photometric == PHOTOMETRIC_RGB) &&
                           row.recipe.extra != EXTRASAMPLE_ASSOCALPHA && !row.recipe.separate && stored;
    if (as_stored) {
        EXPECT_TRUE(png->samples == stored->samples) << "libpng reads other samples than libtiff";
    }
    if (have_tool("convert")) {
        const int depth = row.recipe.bps;
        const auto by_source = imagemagick_samples(from, "rgba", depth), by_png = imagemagick_samples(to, "rgba", depth);
        ASSERT_TRUE(by_source && by_png && !by_source->empty());
        EXPECT_TRUE(*by_source == *by_png) << "ImageMagick decodes other values from the PNG";
    }
    expect_exiftool_reads_300(to, 2);
}

class TiffSources : public testing::TestWithParam<Row> {};

TEST_P(TiffSources, IntoEveryTarget) {
    const Row& row = GetParam();
    const Bytes source = libtiff_file(row.recipe);
    for (const auto& [extension, refusal] : {std::pair{std::string(".tif"), std::optional<E>{}},
                                              std::pair{std::string(".jpg"), row.into_jpeg},
                                              std::pair{std::string(".png"), row.into_png}}) {
        SCOPED_TRACE(extension);
        TempDir dir;
        const fs::path from = dir.write("quelle.tif", source), to = dir.path() / "neu" += extension;
        const auto failure = convert_to_300dpi(source, to);
        if (refusal) {
            ASSERT_TRUE(failure.has_value()) << "written, but should be refused";
            EXPECT_EQ(failure->error, *refusal) << conversion_failure_text(*failure);
            EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"quelle.tif"}) << "a refusal left a file behind";
            continue;
        }
        ASSERT_FALSE(failure.has_value()) << conversion_failure_text(*failure);
        if (extension == ".tif") expect_same_tiff_at_300(row, source, from, to);
        if (extension == ".jpg") expect_jpeg_of_source(row, from, to);
        if (extension == ".png") expect_png_of_source(row, source, from, to);
    }
}

INSTANTIATE_TEST_SUITE_P(Libtiff, TiffSources, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace korvane::test
