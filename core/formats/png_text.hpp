#pragma once
// PNG's text chunks (tEXt, zTXt, iTXt) and the "Raw profile type ..." texts that
// ImageMagick, GIMP and ExifTool keep Exif, XMP, IPTC and other binary profiles in: a
// name line, a length line and the profile's bytes in hexadecimal.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/formats/zlib_stream.hpp"

namespace korvane {

// The most a compressed text may inflate to before it is refused unread. Far above any
// real profile (Exif fits in 64 KiB, hex doubles it; XMP runs to a few MiB), far below
// what would strain memory.
inline constexpr std::size_t max_inflated_text = std::size_t{16} << 20;
// The most all compressed texts of one file may inflate to together: a file of many
// compressed texts, each under the limit, would otherwise hold its reader up for seconds
// (a hundred of 15 MiB take 10 s) from a file of a few MB.
inline constexpr std::size_t max_inflated_texts = std::size_t{64} << 20;

// Where a text chunk's parts lie in its data.
struct PngText {
    std::string_view keyword;  // 1 to 79 bytes, Latin-1; points into the chunk's data
    bool compressed = false;   // the text is a zlib stream (zTXt; iTXt with its flag set)
    std::size_t text_at = 0;   // offset of the text, or of its zlib stream, in the data
};

// The parts of a chunk of type `type` (its four letters) with data `data`; nullopt for any
// other type, and for data no reader takes as text: no NUL after a keyword of 1 to 79
// bytes, a compression method other than 0 (zlib), an iTXt flag other than 0 or 1, an
// iTXt without its two NUL-terminated fields.
std::optional<PngText> parse_png_text(std::string_view type, std::span<const std::uint8_t> data);

// The text of the chunk `text` was parsed from, inflated when it is compressed: at most
// `limit` bytes, TooLarge beyond (stopping there), Damaged when the stream is broken.
std::variant<std::string, InflateError> png_text_value(const PngText& text, std::span<const std::uint8_t> data,
                                                       std::size_t limit = max_inflated_text);

// Why a text was not read within its file's budget.
enum class TextRefusal {
    Damaged,   // its stream is broken
    TooLarge,  // it alone would inflate past max_inflated_text
    TooMany,   // it and the compressed texts read before it would inflate past max_inflated_texts
};

// png_text_value() within what is left of a file's budget for inflating its texts
// (`budget` starts at max_inflated_texts for each file and shrinks by each compressed
// text read), each text at most `limit` bytes.
std::variant<std::string, TextRefusal> png_text_value_in_budget(const PngText& text, std::span<const std::uint8_t> data,
                                                                std::size_t& budget,
                                                                std::size_t limit = max_inflated_text);

// The chunk's data again with `value` as its text: keyword, compression, iTXt language
// and translated keyword kept; compressed again when the text was compressed.
std::vector<std::uint8_t> png_text_with_value(const PngText& text, std::span<const std::uint8_t> data,
                                              std::string_view value);

// "exif" for the keyword "Raw profile type exif" (the part after "Raw profile type "),
// nullopt for a keyword that names no raw profile.
std::optional<std::string_view> raw_profile_type(std::string_view keyword);

// A raw profile's text decoded: "\n" name "\n", spaces and the byte count "\n", then the
// bytes as hexadecimal digits with any white space between them (as ExifTool reads it;
// the count is the writer's, the digits decide). nullopt when the text has not this form:
// no name or count line, a character that is neither a hex digit nor white space, an
// odd number of digits.
struct RawProfile {
    std::string name;  // the name line ("exif", "APP1", "xmp", "iptc", ...)
    std::vector<std::uint8_t> bytes;
};
std::optional<RawProfile> decode_raw_profile(std::string_view text);

// The text for `bytes` as ImageMagick writes it: "\n" name "\n", the count right-aligned
// in eight columns, "\n", then lower-case hexadecimal, 72 digits a line, each line ended
// by "\n". decode_raw_profile() reads it back.
std::string encode_raw_profile(std::string_view name, std::span<const std::uint8_t> bytes);

}  // namespace korvane
