// The lossless WebP retag on files cwebp, webpmux and img2webp write: lossy, lossless,
// with alpha, extended with EXIF, XMP or ICC, animated. The engine and ExifTool read 300
// DPI, webpinfo finds no error, dwebp decodes the same pixels, and every chunk but VP8X,
// EXIF and XMP comes through byte for byte and in its order.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/formats/riff_chunks.hpp"
#include "core/retag/retag.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/peer_tools.hpp"
#include "tests/support/process/run_process.hpp"
#include "tests/support/xmp_packets.hpp"
#include "tests/write/file_access.hpp"
#include "tests/write/retag_expectations.hpp"

namespace korvane::test {
namespace {

// Every row's picture has this size, which the retagged file must still report. The two frames of
// an animation share it as well.
constexpr std::uint32_t width = 20, height = 14;

// A PAM picture (cwebp and img2webp read it) of a pattern, with alpha when asked.
Bytes pam(bool alpha, int seed) {
    const int depth = alpha ? 4 : 3;
    Bytes out = bytes_of("P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH " +
                         std::to_string(depth) + "\nMAXVAL 255\nTUPLTYPE " + (alpha ? "RGB_ALPHA" : "RGB") +
                         "\nENDHDR\n");
    for (std::uint32_t i = 0; i < width * height; ++i) {
        // Each channel climbs at its own rate and the cast wraps at 256: with seed 0, pixel 100
        // has red 100 * 3 = 300, stored as 44. Seeds 1 and 2 start red at 40 and 80, so the two
        // animation frames differ.
        for (int c = 0; c < depth; ++c) out.push_back(static_cast<std::uint8_t>(i * (c + 3) + seed * 40 + c * 60));
    }
    return out;
}

// The failure is recorded without ending the test, since ASSERT macros need a void function.
// Makers ignore the result, while the dwebp calls stop the test on false.
bool run(const std::string& program, const std::vector<std::string>& arguments) {
    const auto r = run_process(program, arguments);
    EXPECT_EQ(r.status, 0) << program << ": " << r.err;
    return r.status == 0;
}

// How one source file is made in `dir`, as "quelle.webp".
using Maker = std::function<void(const TempDir& dir)>;

Maker cwebp(std::vector<std::string> options, bool alpha) {
    // Captures by copy, because the table of rows keeps the maker long after cwebp() has returned
    // and its parameters are gone.
    return [=](const TempDir& dir) {
        const auto in = dir.write("bild.pam", pam(alpha, 0));
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-quiet", in.string(), "-o", (dir.path() / "quelle.webp").string()});
        run("cwebp", args);
    };
}

// `base` with webpmux's -set of each of `sets` ("exif", "xmp", "icc").
Maker muxed(Maker base, std::vector<std::string> sets) {
    return [=](const TempDir& dir) {
        base(dir);
        // 72 per inch (unit 2) in both directions, so an Exif block passed through unchanged
        // cannot meet the 300 DPI checks. Tag 274 is the orientation.
        const auto exif = dir.write("x.exif", TiffBuilder(ByteOrder::Little).resolution({72, 1}, {72, 1}, 2).shorts(274, {6}).build());
        const auto xmp = dir.write("x.xmp", bytes_of(xmp_72_per_inch));
        // Filler bytes rather than a real profile: the test only asks that the chunk comes back
        // byte for byte.
        const auto icc = dir.write("x.icc", Bytes(160, 9));
        for (const std::string& what : sets) {
            const auto from = (dir.path() / "quelle.webp").string();
            const auto to = (dir.path() / "neu.webp").string();
            const auto file = what == "exif" ? exif : what == "xmp" ? xmp : icc;
            // Written to a second file and renamed over the first, so each -set builds on the one
            // before: {"icc", "exif", "xmp"} ends with all three in quelle.webp.
            run("webpmux", {"-set", what, file.string(), from, "-o", to});
            std::filesystem::rename(to, from);
        }
    };
}

Maker animation(bool lossy) {
    return [=](const TempDir& dir) {
        const auto a = dir.write("a.pam", pam(true, 1));
        const auto b = dir.write("b.pam", pam(true, 2));
        std::vector<std::string> args{"-loop", "0"};
        // Has to stand before the pictures, as img2webp applies a frame option to the frames named
        // after it.
        if (lossy) args.push_back("-lossy");
        args.insert(args.end(), {a.string(), b.string(), "-o", (dir.path() / "quelle.webp").string()});
        run("img2webp", args);
    };
}

struct WebpRow {
    std::string name;
    Maker make;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const WebpRow& row, std::ostream* os) { *os << row.name; }

std::vector<WebpRow> webp_rows() {
    return {
        {"SimpleLossy", cwebp({}, false)},
        {"SimpleLossless", cwebp({"-lossless"}, false)},
        {"SimpleLosslessWithAlpha", cwebp({"-lossless"}, true)},
        {"LossyWithAlpha", cwebp({}, true)},
        {"WithExif", muxed(cwebp({}, false), {"exif"})},
        {"LosslessWithXmp", muxed(cwebp({"-lossless"}, true), {"xmp"})},
        {"WithIcc", muxed(cwebp({}, false), {"icc"})},
        {"WithIccExifAndXmp", muxed(cwebp({}, true), {"icc", "exif", "xmp"})},
        {"Animation", animation(false)},
        {"LossyAnimationWithXmp", muxed(animation(true), {"xmp"})},
    };
}

// The chunks of a WebP file: fourcc and whole bytes, in order.
std::vector<std::pair<std::string, Bytes>> chunks_of(const Bytes& file) {
    // A list and not a map, because an animation holds one ANMF chunk per frame and the order is
    // part of what is compared.
    std::vector<std::pair<std::string, Bytes>> out;
    RiffChunkCursor cursor(file);
    while (const auto c = cursor.next()) {
        out.emplace_back(std::string(c->fourcc.begin(), c->fourcc.end()), Bytes(c->data.begin(), c->data.end()));
    }
    return out;
}

class WebpRetag : public testing::TestWithParam<WebpRow> {};

TEST_P(WebpRetag, Declares300AndKeepsEveryFrame) {
    TempDir dir;
    GetParam().make(dir);
    const auto source_path = dir.path() / "quelle.webp";
    const Bytes source = read_file(source_path);
    ASSERT_FALSE(source.empty());
    const auto result = retag_to_300dpi(source);
    // The streamed std::get runs only once the assertion has failed, when the variant does hold
    // the error, so it does not throw on a good result.
    ASSERT_TRUE(std::holds_alternative<Bytes>(result)) << static_cast<int>(std::get<StructureError>(result));
    const Bytes& out = std::get<Bytes>(result);
    const auto out_path = dir.write("ziel.webp", out);

    // Exif alone is expected for each row, including those whose source carried XMP.
    EXPECT_EQ(expect_reads_300_whole(out, width, height), std::vector<FieldKind>{FieldKind::Exif});
    // The RIFF size at offset 4 leaves out the four bytes of "RIFF" and its own four, hence 8 less
    // than the file.
    EXPECT_EQ(get_u32(out, 4, ByteOrder::Little), out.size() - 8);

    // Every chunk but the ones that say what the file holds and its resolution, as it was.
    const auto kept = [](const std::vector<std::pair<std::string, Bytes>>& all) {
        std::vector<std::pair<std::string, Bytes>> rest;
        // A fourcc has four characters, so "XMP " needs its trailing space. Without it the
        // rewritten packet would land among the chunks that must not change.
        for (const auto& c : all)
            if (c.first != "VP8X" && c.first != "EXIF" && c.first != "XMP ") rest.push_back(c);
        return rest;
    };
    const auto out_chunks = chunks_of(out);
    // Both sides pass the same filter, so a lost, added, moved or altered image, alpha or profile
    // chunk shows up as a difference.
    EXPECT_EQ(kept(out_chunks), kept(chunks_of(source)));
    ASSERT_FALSE(out_chunks.empty());
    // Holds for the simple sources too: a file that carries metadata needs the extended format,
    // whose VP8X chunk comes first.
    EXPECT_EQ(out_chunks.front().first, "VP8X");

    const auto info = run_process("webpinfo", {out_path.string()});
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("No error detected."), std::string::npos) << info.out;
    // dwebp does not decode animations, so for those rows the chunk comparison above stands in for
    // the pixel comparison.
    const bool animated = info.out.find("Animation: 1") != std::string::npos;
    if (!animated) {
        // dwebp decodes the same pixels, alpha included.
        const auto before = dir.path() / "vorher.pam", after = dir.path() / "nachher.pam";
        ASSERT_TRUE(run("dwebp", {"-quiet", "-pam", source_path.string(), "-o", before.string()}));
        ASSERT_TRUE(run("dwebp", {"-quiet", "-pam", out_path.string(), "-o", after.string()}));
        EXPECT_EQ(read_file(after), read_file(before));
    }

    const auto values = exiftool_resolution_values(out_path);
    // Without this the loop would pass on a file in which ExifTool finds no resolution at all.
    EXPECT_FALSE(values.empty());
    for (const ExifToolValue& v : values) {
        // Unit 2 means inches, and each other tag returned has to read 300.
        EXPECT_EQ(v.value, v.tag == "ResolutionUnit" ? "2" : "300") << v.group << " " << v.tag;
    }
}

// The rows only store their makers here; the tools run inside each test. Row names become test
// names, so they must be unique and free of spaces and dashes.
INSTANTIATE_TEST_SUITE_P(Tools, WebpRetag, testing::ValuesIn(webp_rows()),
                         [](const testing::TestParamInfo<WebpRow>& info) { return info.param.name; });

// A cut or lying file gets its reason, never a file.
TEST(WebpRetagRefuses, FilesThatLie) {
    const Bytes good = WebpBuilder().vp8l(6, 4).build();
    Bytes riff_too_long = good;
    // The right value is the size less 8, so this claims 8 bytes more than there are.
    set_u32(riff_too_long, 4, static_cast<std::uint32_t>(good.size()), ByteOrder::Little);
    Bytes chunk_too_long = good;
    // Offset 16 is the first chunk's size field: 12 bytes of RIFF header, then its fourcc.
    set_u32(chunk_too_long, 16, 4000, ByteOrder::Little);
    Bytes no_image = bytes_of("RIFF");
    // 12 covers "WEBP" (4) and the header of an empty JUNK chunk (8). All lengths agree, so the
    // expected reason is the absent image and not an early end.
    append(no_image, Bytes{12, 0, 0, 0});
    append(no_image, bytes_of("WEBPJUNK"));
    append(no_image, Bytes{0, 0, 0, 0});
    const std::pair<Bytes, StructureError> rows[] = {
        {riff_too_long, StructureError::EndsEarly},
        {chunk_too_long, StructureError::EndsEarly},
        {cut_to(good, good.size() - 1), StructureError::EndsEarly},
        {no_image, StructureError::Damaged},
    };
    for (const auto& [bytes, error] : rows) {
        const auto result = retag_to_300dpi(bytes);
        ASSERT_TRUE(std::holds_alternative<StructureError>(result));
        EXPECT_EQ(std::get<StructureError>(result), error);
    }
}

}  // namespace
}  // namespace korvane::test
