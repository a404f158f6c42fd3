// read_profiles(): each format's places for Exif, ICC, XMP and IPTC.

#include <algorithm>
#include <string_view>

#include "core/conversion/error_mapping.hpp"
#include "core/conversion/profiles.hpp"
#include "core/formats/byte_order.hpp"
#include "core/formats/jpeg_segments.hpp"
#include "core/formats/photoshop_resources.hpp"
#include "core/formats/png_chunks.hpp"
#include "core/formats/png_text.hpp"
#include "core/formats/riff_chunks.hpp"
#include "core/formats/tiff_ifd.hpp"
#include "core/formats/zlib_stream.hpp"

namespace korvane {
namespace {

using namespace std::string_view_literals;
using Bytes = std::vector<std::uint8_t>;
using Result = std::variant<Profiles, ConversionError>;

constexpr std::string_view exif_id = "Exif\0\0"sv;
constexpr std::string_view xmp_id = "http://ns.adobe.com/xap/1.0/\0"sv;
constexpr std::string_view xmp_extension_id = "http://ns.adobe.com/xmp/extension/\0"sv;
constexpr std::string_view icc_id = "ICC_PROFILE\0"sv;
constexpr std::string_view photoshop_id_string = "Photoshop 3.0\0"sv;

namespace tag {
constexpr std::uint16_t Orientation = 274;
constexpr std::uint16_t Xmp = 700;
constexpr std::uint16_t Iptc = 33723;
constexpr std::uint16_t Photoshop = 34377;
constexpr std::uint16_t Icc = 34675;
}  // namespace tag

Bytes copy_of(std::span<const std::uint8_t> b) { return {b.begin(), b.end()}; }

Bytes without_exif_prefix(std::span<const std::uint8_t> b) {
    return copy_of(matches(b, 0, exif_id) ? b.subspan(exif_id.size()) : b);
}

// IIM records end where the next byte is not a record's tag marker; what a TIFF writer
// padded them with to a whole LONG is dropped when it is only zeros.
Bytes iim_without_zero_padding(std::span<const std::uint8_t> iim) {
    std::size_t at = 0;
    while (at + 5 <= iim.size() && iim[at] == 0x1C) {
        const std::uint16_t size = *get_u16(iim, at + 3, ByteOrder::Big);
        if (size & 0x8000) break;  // an extended record: its length is not bounded here
        if (!fits(iim.size(), at + 5, size)) break;
        at += 5 + std::size_t{size};
    }
    const auto rest = iim.subspan(at);
    if (at > 0 && std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; })) {
        return copy_of(iim.first(at));
    }
    return copy_of(iim);
}

// ----- JPEG

struct IccChunk {
    std::uint8_t sequence;
    std::uint8_t count;
    std::span<const std::uint8_t> data;
};

// Joins APP2 chunks numbered 1..count, each once, by their numbers (not by file order).
std::optional<Bytes> joined_icc(std::vector<IccChunk> chunks) {
    const std::uint8_t count = chunks.front().count;
    if (count == 0 || chunks.size() != count) return std::nullopt;
    std::sort(chunks.begin(), chunks.end(), [](const IccChunk& a, const IccChunk& b) { return a.sequence < b.sequence; });
    Bytes icc;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].count != count || chunks[i].sequence != i + 1) return std::nullopt;
        icc.insert(icc.end(), chunks[i].data.begin(), chunks[i].data.end());
    }
    return icc;
}

// Only the header is read, up to the first SOS; the scans are the re-encoder's to check.
Result jpeg_profiles(std::span<const std::uint8_t> file) {
    Profiles found;
    std::vector<IccChunk> icc;
    Bytes photoshop;  // the resource lists of every Photoshop APP13, joined
    JpegSegmentCursor cursor(file);
    while (true) {
        const auto next = cursor.next();
        if (const auto* error = std::get_if<StructureError>(&next)) return conversion_error(*error);
        const JpegSegment& s = std::get<JpegSegment>(next);
        if (s.marker == jpeg_marker::SOS) break;
        const auto payload = s.payload_of(file);
        if (s.marker == 0xE1 && matches(payload, 0, exif_id)) {
            if (!found.exif) found.exif = without_exif_prefix(payload);
        } else if (s.marker == 0xE1 && matches(payload, 0, xmp_id)) {
            if (!found.xmp) found.xmp = copy_of(payload.subspan(xmp_id.size()));
        } else if (s.marker == 0xE1 && matches(payload, 0, xmp_extension_id)) {
            found.xmp_extension.push_back(copy_of(payload.subspan(xmp_extension_id.size())));
        } else if (s.marker == 0xE2 && matches(payload, 0, icc_id)) {
            if (payload.size() < icc_id.size() + 2) return ConversionError::IccProfileDamaged;
            icc.push_back({payload[icc_id.size()], payload[icc_id.size() + 1], payload.subspan(icc_id.size() + 2)});
        } else if (s.marker == 0xED && matches(payload, 0, photoshop_id_string)) {
            const auto list = payload.subspan(photoshop_id_string.size());
            photoshop.insert(photoshop.end(), list.begin(), list.end());
        } else if (s.marker == 0xFE) {
            found.comments.push_back(copy_of(payload));
        }
    }
    if (!icc.empty()) {
        auto joined = joined_icc(std::move(icc));
        if (!joined) return ConversionError::IccProfileDamaged;
        found.icc = std::move(*joined);
    }
    if (const auto iptc = find_photoshop_resource(photoshop, photoshop_id::IptcNaa)) found.iptc = copy_of(*iptc);
    if (!photoshop.empty()) found.photoshop = std::move(photoshop);
    return found;
}

// ----- PNG

// iCCP: a profile name of 1 to 79 bytes, NUL, compression method 0, the zlib stream.
std::variant<Bytes, ConversionError> iccp_profile(std::span<const std::uint8_t> data) {
    const auto nul = std::find(data.begin(), data.end(), std::uint8_t{0});
    const auto name_length = static_cast<std::size_t>(nul - data.begin());
    if (nul == data.end() || name_length == 0 || name_length > 79 || name_length + 2 > data.size() ||
        data[name_length + 1] != 0) {
        return ConversionError::IccProfileDamaged;
    }
    auto inflated = inflate_bounded(data.subspan(name_length + 2), max_inflated_profile);
    if (std::holds_alternative<InflateError>(inflated)) return ConversionError::IccProfileDamaged;
    return std::get<Bytes>(std::move(inflated));
}

// A "Raw profile type NAME" text's bytes put where they belong in `into`; false when the
// text does not decode. Types that hold no profile carried here are left alone.
bool take_raw_profile(std::string_view type, std::string_view text, Profiles& into) {
    const bool exif = type == "exif" || type == "APP1", xmp = type == "xmp", icc = type == "icc" || type == "icm",
               photoshop = type == "8bim", iptc = type == "iptc" || photoshop;
    if (!exif && !xmp && !icc && !iptc) return true;
    const auto raw = decode_raw_profile(text);
    if (!raw) return false;
    const std::span<const std::uint8_t> bytes = raw->bytes;
    if (exif && matches(bytes, 0, xmp_id)) {
        if (!into.xmp) into.xmp = copy_of(bytes.subspan(xmp_id.size()));  // an "APP1" holding XMP
    } else if (exif) {
        if (!into.exif) into.exif = without_exif_prefix(bytes);
    } else if (xmp) {
        if (!into.xmp) into.xmp = copy_of(bytes);
    } else if (icc) {
        if (!into.icc) into.icc = copy_of(bytes);
    } else if (photoshop) {
        if (!into.photoshop) into.photoshop = copy_of(bytes);
        if (const auto records = find_photoshop_resource(bytes, photoshop_id::IptcNaa); records && !into.iptc) {
            into.iptc = copy_of(*records);
        }
    } else if (!into.iptc) {
        // ImageMagick writes the bare records, ExifTool a Photoshop resource list; any
        // other bytes are taken as records, as stored.
        const auto records = matches(bytes, 0, "\x1C"sv) ? std::nullopt : find_photoshop_resource(bytes, photoshop_id::IptcNaa);
        into.iptc = copy_of(records ? *records : bytes);
    }
    return true;
}

ConversionError raw_profile_damage(std::string_view type) {
    if (type == "xmp") return ConversionError::XmpDamaged;
    if (type == "icc" || type == "icm") return ConversionError::IccProfileDamaged;
    if (type == "iptc" || type == "8bim") return ConversionError::IptcDamaged;
    return ConversionError::ExifDamaged;
}

Result png_profiles(std::span<const std::uint8_t> file) {
    // The source's critical chunks were checked by the walk the conversion makes anyway.
    const auto walked = walk_png_chunks(file, PngCrcs::Skip);
    if (const auto* error = std::get_if<StructureError>(&walked)) return conversion_error(*error);
    Profiles found, raw;  // the standard chunks win over the raw profiles of text chunks
    std::size_t text_budget = max_inflated_texts;
    for (const PngChunk& c : std::get<std::vector<PngChunk>>(walked)) {
        const bool text = c.is("tEXt") || c.is("zTXt") || c.is("iTXt");
        if (!(text || c.is("iCCP") || c.is("eXIf")) || !png_crc_matches(file, c)) {
            continue;  // a decoder drops an ancillary chunk whose CRC fails
        }
        const auto data = c.data(file);
        if (c.is("iCCP") && !found.icc) {
            auto icc = iccp_profile(data);
            if (const auto* error = std::get_if<ConversionError>(&icc)) return *error;
            found.icc = std::get<Bytes>(std::move(icc));
        } else if (c.is("eXIf") && !found.exif) {
            found.exif = without_exif_prefix(data);
        } else if (const auto parsed = text ? parse_png_text(c.type_name(), data) : std::nullopt) {
            const auto type = raw_profile_type(parsed->keyword);
            const bool xmp = parsed->keyword == "XML:com.adobe.xmp";
            const bool comment = parsed->keyword == "Comment" || parsed->keyword == "comment";
            if (!xmp && !type && !comment) continue;
            auto value = png_text_value_in_budget(*parsed, data, text_budget, 2 * max_inflated_profile + 64);
            if (const auto* refusal = std::get_if<TextRefusal>(&value)) {
                switch (*refusal) {
                    case TextRefusal::Damaged:
                        if (comment) continue;  // a comment that does not inflate is dropped, as decoders drop it
                        return xmp ? ConversionError::XmpDamaged : raw_profile_damage(*type);
                    case TextRefusal::TooLarge: return ConversionError::PngTextTooLarge;
                    case TextRefusal::TooMany: return ConversionError::PngTextsTooLarge;
                }
            }
            const std::string& s = std::get<std::string>(value);
            if (comment) {
                found.comments.emplace_back(s.begin(), s.end());
            } else if (xmp) {
                if (!found.xmp) found.xmp = Bytes(s.begin(), s.end());
            } else if (!take_raw_profile(*type, s, raw)) {
                return raw_profile_damage(*type);
            }
        }
    }
    if (!found.exif) found.exif = std::move(raw.exif);
    if (!found.icc) found.icc = std::move(raw.icc);
    if (!found.xmp) found.xmp = std::move(raw.xmp);
    found.iptc = std::move(raw.iptc);
    found.photoshop = std::move(raw.photoshop);
    return found;
}

// ----- TIFF

// The bytes of an IFD0 entry's value in `file`, whatever its type says (writers store IPTC
// as LONG and XMP as BYTE or UNDEFINED); nothing when there is no such entry, `error` when
// its value lies past the end or cannot be read. A value beyond any real profile's size
// is not read: `oversized` says so, and settle() refuses it in its turn.
std::variant<std::monostate, Bytes, ConversionError> tiff_value(const FilePieces& file, const Ifd& ifd,
                                                                std::uint16_t tag, ConversionError error,
                                                                bool& oversized) {
    const IfdEntry* entry = ifd.find(tag);
    if (entry == nullptr) return std::monostate{};
    if (!entry->value_fits || entry->value_size == 0) return error;
    if (entry->value_size > max_inflated_profile) {
        oversized = true;
        return std::monostate{};
    }
    Bytes value(static_cast<std::size_t>(entry->value_size));
    if (!file.read(entry->value_position, value)) return error;
    return value;
}

// A TIFF file's orientation lives in its own IFD0; the new file gets it as Exif.
std::optional<Bytes> orientation_exif(const TiffData& tiff, const Ifd& ifd0) {
    const IfdEntry* entry = ifd0.find(tag::Orientation);
    const auto orientation = entry != nullptr ? tiff.unsigned_value(*entry) : std::nullopt;
    if (!orientation || *orientation <= 1 || *orientation > 8) return std::nullopt;
    Bytes out;
    append_tiff_header(out, ByteOrder::Big, 8);
    append_ifd(out, {ifd_entry(tag::Orientation, tiff_type::Short, *orientation, ByteOrder::Big)}, 0, ByteOrder::Big);
    return out;
}

Result tiff_profiles(const FilePieces& file) {
    const auto tiff = TiffData::open(file, TiffVersions::ClassicOrBig);
    if (!tiff) return ConversionError::SourceNotAnImage;
    const auto read = tiff->ifd(tiff->first_ifd());
    const Ifd* ifd0 = std::get_if<Ifd>(&read);
    if (ifd0 == nullptr) return ConversionError::SourceDamaged;
    Profiles found;
    found.exif = orientation_exif(*tiff, *ifd0);
    // The first value too large to read, in the order settle() judges them.
    std::optional<ConversionError> oversized;
    const auto take = [&](std::uint16_t tag, ConversionError error, std::optional<Bytes>& into) -> bool {
        bool too_large = false;
        auto value = tiff_value(file, *ifd0, tag, error, too_large);
        if (std::holds_alternative<ConversionError>(value)) return false;
        if (auto* bytes = std::get_if<Bytes>(&value)) into = std::move(*bytes);
        if (too_large && !oversized) oversized = error;
        return true;
    };
    if (!take(tag::Icc, ConversionError::IccProfileDamaged, found.icc)) return ConversionError::IccProfileDamaged;
    if (!take(tag::Xmp, ConversionError::XmpDamaged, found.xmp)) return ConversionError::XmpDamaged;
    if (!take(tag::Iptc, ConversionError::IptcDamaged, found.iptc)) return ConversionError::IptcDamaged;
    if (!take(tag::Photoshop, ConversionError::IptcDamaged, found.photoshop)) return ConversionError::IptcDamaged;
    if (oversized) return *oversized;
    if (found.iptc) {
        found.iptc = iim_without_zero_padding(*found.iptc);
    } else if (found.photoshop) {
        if (const auto iptc = find_photoshop_resource(*found.photoshop, photoshop_id::IptcNaa)) found.iptc = copy_of(*iptc);
    }
    return found;
}

// ----- WebP

// The ICCP, EXIF and "XMP " chunks among the RIFF chunks, within the RIFF size as every
// reader walks them. One of them cut off by the end of the file (or of the RIFF size) is
// damaged; a decoder would still show the picture.
Result webp_profiles(std::span<const std::uint8_t> file) {
    Profiles found;
    RiffChunkCursor chunks(file);
    while (const auto chunk = chunks.next()) {
        const bool icc = chunk->is("ICCP"), exif = chunk->is("EXIF"), xmp = chunk->is("XMP ");
        if (!chunk->whole) {
            if (icc) return ConversionError::IccProfileDamaged;
            if (exif) return ConversionError::ExifDamaged;
            if (xmp) return ConversionError::XmpDamaged;
            break;
        }
        if (icc && !found.icc) found.icc = copy_of(chunk->data);
        if (exif && !found.exif) found.exif = without_exif_prefix(chunk->data);
        if (xmp && !found.xmp) found.xmp = copy_of(chunk->data);
    }
    return found;
}

// ----- BMP

// A BITMAPV5HEADER (124 bytes) whose colour space is PROFILE_EMBEDDED ("MBED") holds the
// offset of the profile from the start of that header, and its size. (A linked profile is
// a file name on the writer's machine: there are no bytes to carry.)
Result bmp_profiles(std::span<const std::uint8_t> file) {
    constexpr std::size_t info_at = 14;
    constexpr std::uint32_t embedded = 0x4D424544;  // "MBED" as a little-endian number
    Profiles found;
    const auto header_size = get_u32(file, info_at, ByteOrder::Little);
    if (!header_size || *header_size < 124) return found;
    if (get_u32(file, info_at + 56, ByteOrder::Little) != embedded) return found;
    const auto offset = get_u32(file, info_at + 112, ByteOrder::Little);
    const auto size = get_u32(file, info_at + 116, ByteOrder::Little);
    const auto icc = offset && size ? slice(file, std::uint64_t{info_at} + *offset, *size) : std::nullopt;
    if (!icc) return ConversionError::IccProfileDamaged;
    found.icc = copy_of(*icc);
    return found;
}

// ----- GIF

// The data of the sub-blocks starting at `at` (each a length byte and that many bytes, up
// to a zero length), and where the next block starts; nullopt when they run past the end.
struct SubBlocks {
    Bytes data;
    std::size_t end;
};
std::optional<SubBlocks> sub_blocks(std::span<const std::uint8_t> file, std::size_t at) {
    SubBlocks blocks;
    while (true) {
        const auto length = get_u8(file, at);
        if (!length) return std::nullopt;
        if (*length == 0) break;
        const auto data = slice(file, at + 1, *length);
        if (!data) return std::nullopt;
        blocks.data.insert(blocks.data.end(), data->begin(), data->end());
        at += 1 + std::size_t{*length};
    }
    blocks.end = at + 1;
    return blocks;
}

// XMP in GIF (XMP specification, part 3): the packet's bytes stand as they are after the
// application identifier "XMP DataXMP", so read as sub-blocks their own bytes serve as
// lengths, and a "magic trailer" of 257 bytes (1, 255, 254, ... 1, 0) brings any such walk
// to the block terminator. The packet is what comes before the trailer.
std::optional<Bytes> gif_xmp(std::span<const std::uint8_t> file, std::size_t from, std::size_t terminator) {
    constexpr std::size_t trailer = 257;
    if (terminator < from + trailer) return std::nullopt;
    const std::size_t packet_end = terminator - trailer;
    if (file[packet_end] != 1) return std::nullopt;
    for (std::size_t i = 1; i < trailer; ++i) {
        if (file[packet_end + i] != static_cast<std::uint8_t>(256 - i)) return std::nullopt;
    }
    return copy_of(file.subspan(from, packet_end - from));
}

// The application extensions of a GIF: "ICCRGBG1012" (the ICC profile in its sub-blocks)
// and "XMP DataXMP". Every block up to the trailer (or to a block that is not one of
// GIF's, after which no decoder reads on) is walked past.
Result gif_profiles(std::span<const std::uint8_t> file) {
    Profiles found;
    const auto screen_flags = get_u8(file, 10);
    if (!screen_flags) return found;
    std::size_t at = 13 + ((*screen_flags & 0x80) ? 3 * (std::size_t{2} << (*screen_flags & 7)) : 0);
    while (at < file.size()) {
        const std::uint8_t introducer = file[at];
        if (introducer == 0x21) {
            const auto label = get_u8(file, at + 1);
            if (!label) break;
            if (*label == 0xFF && get_u8(file, at + 2) == 11) {
                const bool icc = matches(file, at + 3, "ICCRGBG1012"sv), xmp = matches(file, at + 3, "XMP DataXMP"sv);
                const auto blocks = sub_blocks(file, at + 14);
                if (!blocks) {
                    if (icc) return ConversionError::IccProfileDamaged;
                    if (xmp) return ConversionError::XmpDamaged;
                    break;
                }
                if (icc && !found.icc) found.icc = blocks->data;
                if (xmp && !found.xmp) {
                    found.xmp = gif_xmp(file, at + 14, blocks->end - 1);
                    if (!found.xmp) return ConversionError::XmpDamaged;
                }
                at = blocks->end;
            } else {
                const auto blocks = sub_blocks(file, at + 2);
                if (!blocks) break;
                at = blocks->end;
            }
        } else if (introducer == 0x2C) {
            const auto flags = get_u8(file, at + 9);
            if (!flags) break;
            const std::size_t table = (*flags & 0x80) ? 3 * (std::size_t{2} << (*flags & 7)) : 0;
            const auto blocks = sub_blocks(file, at + 10 + table + 1);  // after the LZW code size
            if (!blocks) break;
            at = blocks->end;
        } else {
            break;  // the trailer (0x3B), or what no decoder reads
        }
    }
    return found;
}

// An empty profile says nothing and is left out; one beyond any real size is not read.
std::optional<ConversionError> settle(std::optional<Bytes>& profile, ConversionError too_large) {
    if (profile && profile->empty()) profile.reset();
    if (profile && profile->size() > max_inflated_profile) return too_large;
    return std::nullopt;
}

Result profiles_of(std::span<const std::uint8_t> source) {
    if (starts_as_jpeg(source)) return jpeg_profiles(source);
    if (starts_as_png(source)) return png_profiles(source);
    if (matches(source, 0, "RIFF"sv) && matches(source, 8, "WEBP"sv)) return webp_profiles(source);
    if (matches(source, 0, "II*\0"sv) || matches(source, 0, "MM\0*"sv) || matches(source, 0, "II+\0"sv) ||
        matches(source, 0, "MM\0+"sv)) {
        return tiff_profiles(FilePieces(source));
    }
    if (matches(source, 0, "BM"sv)) return bmp_profiles(source);
    if (matches(source, 0, "GIF87a"sv) || matches(source, 0, "GIF89a"sv)) return gif_profiles(source);
    return Profiles{};
}

// Each profile found as settle() leaves it, or the first it refuses, in place.
void settle_found(Result& result) {
    auto* found = std::get_if<Profiles>(&result);
    if (found == nullptr) return;
    for (const auto& [profile, error] : {std::pair{&found->exif, ConversionError::ExifDamaged},
                                         std::pair{&found->icc, ConversionError::IccProfileDamaged},
                                         std::pair{&found->xmp, ConversionError::XmpDamaged},
                                         std::pair{&found->iptc, ConversionError::IptcDamaged},
                                         std::pair{&found->photoshop, ConversionError::IptcDamaged}}) {
        if (const auto refused = settle(*profile, error)) {
            result = *refused;
            return;
        }
    }
}

}  // namespace

Result read_profiles(std::span<const std::uint8_t> source) {
    auto result = profiles_of(source);
    settle_found(result);
    return result;
}

Result read_tiff_profiles(const FilePieces& file) {
    auto result = tiff_profiles(file);
    settle_found(result);
    return result;
}

std::optional<IccColourSpace> icc_colour_space(std::span<const std::uint8_t> icc) {
    if (icc.size() < 128) return std::nullopt;
    if (matches(icc, 16, "GRAY"sv)) return IccColourSpace::Grey;
    if (matches(icc, 16, "RGB "sv)) return IccColourSpace::Rgb;
    if (matches(icc, 16, "CMYK"sv)) return IccColourSpace::Cmyk;
    return IccColourSpace::Other;
}

}  // namespace korvane
