// The analysis of a file read in pieces gives what the analysis of all its bytes gives:
// the same facts, fields and failures, for every format, whole or cut off anywhere, with
// pieces of any size. And a large picture is analysed from its headers and its end.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "core/texts/block_texts.hpp"
#include "core/measure/source_analysis.hpp"
#include "core/texts/catalogue.hpp"
#include "tests/support/fixtures.hpp"

namespace korvane::test {
namespace {

using Result = std::variant<Analysis, Failure>;
using Text = PngBuilder::Text;

// A result in words, for a failing comparison: the block's lines and the fields, or the reason.
std::string described(const Result& result) {
    if (const auto* failure = std::get_if<Failure>(&result)) return std::string(failure_text(*failure));
    const auto& analysis = std::get<Analysis>(result);
    std::string text = width_line(analysis) + " | " + height_line(analysis) + " | " + verdict_text(analysis);
    for (const auto& field : analysis.info.fields) text += " | " + field_line(field);
    return text;
}

// A source that keeps count of the bytes read from it.
class CountingSource final : public ByteSource {
public:
    explicit CountingSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::size_t length) override {
        read_ += length;
        return bytes_.read(offset, length);
    }
    std::uint64_t bytes_read() const { return read_; }

private:
    SpanSource bytes_;
    std::uint64_t read_ = 0;
};

// The pieces a test reads with: the ones korvane-check uses, and small ones, so that a
// file of a few hundred bytes takes every way a large one can (headers longer than the
// first piece, chunks after the image data further back than the last).
const PieceSizes everyday{};
const PieceSizes pieces_sizes[] = {
    everyday,
    {0, 16, 16},
    {0, 40, 24},
    {64, 100, 300},
};

std::string sizes_name(const PieceSizes& sizes) {
    return std::to_string(sizes.whole_up_to) + "/" + std::to_string(sizes.head) + "/" + std::to_string(sizes.tail);
}

void expect_same_as_whole(const Bytes& file, const std::string& name) {
    const Result whole = analyse_bytes(file);
    for (const PieceSizes& sizes : pieces_sizes) {
        SpanSource source(file);
        const Result pieces = analyse_source(source, sizes);
        EXPECT_EQ(pieces, whole) << name << " (" << file.size() << " bytes, pieces " << sizes_name(sizes)
                                 << ")\n  in pieces: " << described(pieces) << "\n  whole:     " << described(whole);
    }
}

Bytes exif_72() { return TiffBuilder(ByteOrder::Big).resolution({72, 1}, {72, 1}, 2).build(); }
Bytes exif_300() { return TiffBuilder().resolution({300, 1}, {300, 1}, 2).build(); }

const std::string xmp_96 =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:XResolution='96/1' "
    "tiff:YResolution='96/1'/></rdf:RDF></x:xmpmeta>";

// TIFF data whose IFD0 (with its out-of-line values) stands after `before` bytes of
// something else, as libtiff writes it behind the image data.
Bytes tiff_with_ifd_at_end(const Bytes& before) {
    const Bytes plain = TiffBuilder()
                            .size(600, 400)
                            .resolution({72, 1}, {72, 1}, 2)
                            .ascii(270, "Ein Bild")  // an ImageDescription
                            .build();
    const auto shift = static_cast<std::uint32_t>(before.size());
    Bytes moved(plain.begin(), plain.begin() + 8);
    set_u32(moved, 4, 8 + shift, ByteOrder::Little);
    append(moved, before);
    append(moved, std::span(plain).subspan(8));
    // The values' offsets move with the directory.
    const auto tiff = TiffData::open(plain);
    const auto ifd0 = std::get<Ifd>(tiff->ifd(tiff->first_ifd()));
    for (const IfdEntry& e : ifd0.entries)
        if (!e.value_inline()) set_u32(moved, e.position + 8 + shift, static_cast<std::uint32_t>(e.value_position + shift), ByteOrder::Little);
    return moved;
}

// The first chunk of a lossy WebP: a key frame's header of 600 x 400, then `more` bytes.
Bytes vp8_frame(std::size_t more) {
    const std::uint8_t header[] = {0x10, 0x00, 0x00, 0x9D, 0x01, 0x2A, 0x58, 0x02, 0x90, 0x01};
    Bytes frame(sizeof header + more, 0x55);
    std::copy(std::begin(header), std::end(header), frame.begin());
    return frame;
}

struct Picture {
    std::string name;
    Bytes bytes;
};

// Every kind of file the analysis tells apart, each with image data of `data` bytes
// (a handful, or megabytes, where the pieces matter).
std::vector<Picture> pictures(std::size_t data) {
    const Bytes scan(data, 0x55);  // entropy-coded data without a marker
    const Bytes padding(data, 0x00);
    // A PNG's image data in chunks of 8 KiB at most, as libpng writes them.
    const auto idats = [&](PngBuilder& png) -> PngBuilder& {
        for (std::size_t left = data; left > 0;) {
            const std::size_t n = std::min<std::size_t>(left, 8192);
            png.chunk("IDAT", Bytes(n, 0x78));
            left -= n;
        }
        return png;
    };
    const auto png = [&] {
        PngBuilder b;
        b.ihdr(600, 400).phys(11811, 11811, 1);
        return b;
    };
    PngBuilder exif_after = png();
    idats(exif_after).exif(exif_72()).iend();
    PngBuilder texts_after = png();
    idats(texts_after)
        .raw_profile(Text::zTXt, "exif", exif_72())
        .raw_profile(Text::iTXt_compressed, "xmp", bytes_of(xmp_96))
        .text(Text::tEXt, "Comment", "nach den Bilddaten")
        .iend();
    PngBuilder without_iend = png();
    idats(without_iend);
    PngBuilder after_iend = png();
    idats(after_iend).exif(exif_72()).iend().raw(bytes_of("Anhang nach IEND"));
    PngBuilder one_long_idat = png();
    one_long_idat.chunk("IDAT", Bytes(data + (std::size_t{300} << 10), 0x78)).exif(exif_72()).iend();
    // IDATs each longer than the search back from IEND looks, as Korvane's own PNGs have:
    // stepped over frame by frame.
    PngBuilder long_idats = png();
    constexpr std::size_t long_idat = std::size_t{300} << 10;
    for (std::size_t i = 0; i < data / long_idat + 2; ++i) long_idats.chunk("IDAT", Bytes(long_idat, 0x78));
    long_idats.exif(exif_72()).text(Text::tEXt, "Comment", "nach den Bilddaten").iend();
    PngBuilder cut_chunk_after = png();
    idats(cut_chunk_after).chunk_raw("eXIf", 4000, exif_72(), 0);
    PngBuilder bad_crc_after = png();
    idats(bad_crc_after).chunk_bad_crc("eXIf", exif_72()).iend();
    PngBuilder texts_before = PngBuilder();
    texts_before.ihdr(600, 400).raw_profile(Text::zTXt, "APP1", concat(bytes_of(std::string_view("Exif\0\0", 6)), exif_300()));
    idats(texts_before).iend();

    // JPEG headers longer than the first piece: segments of ICC-like bytes before the frame.
    JpegBuilder long_headers;
    long_headers.jfif(1, 72, 72);
    for (int i = 0; i < 6; ++i) long_headers.segment(0xE2, Bytes(60000 + static_cast<std::size_t>(i), 0x20));
    long_headers.exif(exif_300()).sof(600, 400).sos().raw(scan).eoi();

    return {
        {"JpegWithEoi", JpegBuilder().jfif(1, 300, 300).exif(exif_72()).sof(600, 400).sos().raw(scan).eoi().build()},
        {"JpegWithoutEoi", JpegBuilder().jfif(1, 72, 72).sof(600, 400).sos().raw(scan).build()},
        {"JpegWithATrailerAfterEoi",
         JpegBuilder().exif(exif_300()).sof(600, 400).sos().raw(scan).eoi().raw(bytes_of("Kamera-Anhang")).build()},
        {"JpegWithAScanCutShort", JpegBuilder().jfif(1, 72, 72).sof(600, 400).sos().raw(scan).raw({0xFF}).build()},
        {"JpegWithALongHeader", long_headers.build()},
        {"JpegWithPhotoshop", JpegBuilder().photoshop(300 << 16, 150 << 16).sof(600, 400).sos().raw(scan).eoi().build()},
        {"PngWithExifAfterTheImageData", exif_after.build()},
        {"PngWithTextProfilesAfterTheImageData", texts_after.build()},
        {"PngWithTextProfileBeforeTheImageData", texts_before.build()},
        {"PngWithoutIend", without_iend.build()},
        {"PngWithBytesAfterIend", after_iend.build()},
        {"PngWithExifBehindOneLongIdat", one_long_idat.build()},
        {"PngWithExifBehindManyLongIdats", long_idats.build()},
        {"PngWithAChunkCutOffAfterTheImageData", cut_chunk_after.build()},
        {"PngWithABrokenExifAfterTheImageData", bad_crc_after.build()},
        {"TiffWithItsDirectoryAtTheEnd", tiff_with_ifd_at_end(padding)},
        {"TiffWithItsDirectoryFirst", concat(TiffBuilder().size(600, 400).resolution({300, 1}, {300, 1}, 2).build(), padding)},
        {"WebpWithExifAfterTheImageData",
         WebpBuilder().vp8x(600, 400, true).chunk("VP8 ", vp8_frame(data)).exif(exif_72()).build()},
        {"WebpSimple", WebpBuilder().chunk("VP8 ", vp8_frame(data)).build()},
        {"Bmp", concat(bmp_file(600, 400, 11811, 11811), padding)},
        {"Gif", concat(gif_file(600, 400), padding)},
        {"NotAnImage", concat(bytes_of("Das ist kein Bild, nur ein Text."), padding)},
        {"Empty", {}},
    };
}

TEST(SourceAnalysis, GivesWhatTheWholeFileGivesForEveryKindOfFileCutAnywhere) {
    for (const Picture& picture : pictures(40)) {
        // Every length the file can be cut to, the whole file last; of the few files with
        // a long chunk or header, every length near their start and their end.
        const std::size_t size = picture.bytes.size();
        for (std::size_t length = 0; length <= size; ++length) {
            if (length > 600 && length + 600 < size && length % 1009 != 0) continue;
            expect_same_as_whole(Bytes(picture.bytes.begin(), picture.bytes.begin() + static_cast<std::ptrdiff_t>(length)),
                                 picture.name + " cut to " + std::to_string(length));
        }
    }
}

TEST(SourceAnalysis, GivesWhatTheWholeFileGivesForLargeFilesWholeAndCutShort) {
    for (const Picture& picture : pictures(std::size_t{3} << 20)) {
        const std::size_t size = picture.bytes.size();
        for (const std::size_t length : {size, size - 1, size - 13, size / 2, std::size_t{300000}}) {
            if (length > size) continue;
            expect_same_as_whole(Bytes(picture.bytes.begin(), picture.bytes.begin() + static_cast<std::ptrdiff_t>(length)),
                                 picture.name + " cut to " + std::to_string(length));
        }
    }
}

TEST(SourceAnalysis, ReadsALargePictureHeadersAndEndNotItsImageData) {
    const auto all = pictures(std::size_t{4} << 20);
    for (const char* name : {"JpegWithEoi", "JpegWithPhotoshop", "PngWithExifAfterTheImageData",
                             "PngWithTextProfilesAfterTheImageData", "TiffWithItsDirectoryFirst", "Bmp", "Gif",
                             "NotAnImage"}) {
        const auto picture = std::find_if(all.begin(), all.end(), [&](const Picture& p) { return p.name == name; });
        ASSERT_NE(picture, all.end()) << name;
        CountingSource source(picture->bytes);
        const Result pieces = analyse_source(source);
        EXPECT_EQ(pieces, analyse_bytes(picture->bytes)) << name;
        EXPECT_LT(source.bytes_read(), picture->bytes.size() / 8) << name;
    }
    // IDATs longer than the search back from IEND looks: the chunks after them are
    // stepped to, which costs more of the end (the search's last megabyte), still not
    // the image data.
    for (const char* name : {"PngWithExifBehindOneLongIdat", "PngWithExifBehindManyLongIdats"}) {
        const auto long_idat = std::find_if(all.begin(), all.end(), [&](const Picture& p) { return p.name == name; });
        ASSERT_NE(long_idat, all.end()) << name;
        CountingSource source(long_idat->bytes);
        EXPECT_EQ(analyse_source(source), analyse_bytes(long_idat->bytes)) << name;
        EXPECT_LT(source.bytes_read(), long_idat->bytes.size() / 2) << name;
    }
}

TEST(SourceAnalysis, AFailedReadIsUnreadable) {
    // A source that can say how large it is but not give the bytes, as a file cut short
    // between the pieces.
    class Failing final : public ByteSource {
    public:
        explicit Failing(std::uint64_t fail_from) : fail_from_(fail_from) {}
        std::uint64_t size() const override { return file_.size(); }
        std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::size_t length) override {
            if (offset + length > fail_from_) return std::nullopt;
            return SpanSource(file_).read(offset, length);
        }

    private:
        Bytes file_ = PngBuilder().ihdr(600, 400).chunk("IDAT", Bytes(std::size_t{1} << 20, 0x78)).iend().build();
        std::uint64_t fail_from_;
    };
    for (const std::uint64_t from : {std::uint64_t{0}, std::uint64_t{100}, std::uint64_t{1} << 19}) {
        Failing source(from);
        const Result pieces = analyse_source(source);
        ASSERT_TRUE(std::holds_alternative<Failure>(pieces)) << from;
        EXPECT_EQ(std::get<Failure>(pieces), Failure::Unreadable) << from;
    }
}

}  // namespace
}  // namespace korvane::test
