/*
 * Splits the data of a tEXt, zTXt or iTXt chunk into keyword and text, reads or replaces that
 * text, and converts raw profiles to and from hexadecimal. Parsing yields a view and an offset,
 * not a copy, so the same `data` must accompany the PngText into later calls and outlive its
 * keyword. Reading runs from parse_png_text() through the value to decode_raw_profile(); writing
 * runs from encode_raw_profile() to png_text_with_value(). The only state carried between calls is
 * the caller's inflation budget.
 */
#include "core/formats/png_text.hpp"

#include <algorithm>
#include <charconv>

namespace korvane {

namespace {

constexpr std::size_t max_keyword = 79;

// The offset one past the NUL that ends the field starting at `from`, or nullopt.
std::optional<std::size_t> after_nul(std::span<const std::uint8_t> data, std::size_t from) {
    // `from` may equal data.size(), which finds nothing, but must not exceed it; the callers check
    // that or pass an earlier result, which is at most the size.
    const auto nul = std::find(data.begin() + static_cast<std::ptrdiff_t>(from), data.end(), 0);
    if (nul == data.end()) return std::nullopt;
    return static_cast<std::size_t>(nul - data.begin()) + 1;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::optional<PngText> parse_png_text(std::string_view type, std::span<const std::uint8_t> data) {
    const bool is_text = type == "tEXt", is_ztxt = type == "zTXt", is_itxt = type == "iTXt";
    if (!is_text && !is_ztxt && !is_itxt) return std::nullopt;
    const auto keyword_end = after_nul(data, 0);
    // The offset counts the NUL: an empty keyword gives 1 and is refused, 79 bytes give 80 and
    // pass.
    if (!keyword_end || *keyword_end < 2 || *keyword_end - 1 > max_keyword) return std::nullopt;
    PngText text;
    text.keyword = {reinterpret_cast<const char*>(data.data()), *keyword_end - 1};
    text.text_at = *keyword_end;
    if (is_ztxt) {
        if (data.size() <= text.text_at || data[text.text_at] != 0) return std::nullopt;
        text.compressed = true;
        ++text.text_at;
    } else if (is_itxt) {
        if (data.size() < text.text_at + 2) return std::nullopt;
        const std::uint8_t flag = data[text.text_at], method = data[text.text_at + 1];
        // The method byte matters only for a compressed iTXt; with flag 0 any value is accepted.
        if (flag > 1 || (flag == 1 && method != 0)) return std::nullopt;
        text.compressed = flag == 1;
        // Language tag, then translated keyword, each ended by NUL.
        auto at = after_nul(data, text.text_at + 2);
        // The first field's end may be the end of the data; the second search then fails and the
        // chunk is refused.
        if (at) at = after_nul(data, *at);
        if (!at) return std::nullopt;
        text.text_at = *at;
    }
    return text;
}

std::variant<std::string, InflateError> png_text_value(const PngText& text, std::span<const std::uint8_t> data,
                                                       std::size_t limit) {
    const auto stored = data.subspan(std::min(text.text_at, data.size()));
    // `limit` bounds inflation only: a stored text comes back whole, whatever its size.
    if (!text.compressed) return std::string(stored.begin(), stored.end());
    auto inflated = inflate_bounded(stored, limit);
    if (const auto* error = std::get_if<InflateError>(&inflated)) return *error;
    const auto& bytes = std::get<std::vector<std::uint8_t>>(inflated);
    return std::string(bytes.begin(), bytes.end());
}

std::variant<std::string, TextRefusal> png_text_value_in_budget(const PngText& text, std::span<const std::uint8_t> data,
                                                                std::size_t& budget, std::size_t limit) {
    auto value = png_text_value(text, data, std::min(limit, budget));
    if (const auto* error = std::get_if<InflateError>(&value)) {
        if (*error != InflateError::TooLarge) return TextRefusal::Damaged;
        // Tells which bound stopped the inflation. With 10 MiB of budget left and a 16 MiB limit,
        // a 12 MiB text is TooMany; with 16 MiB or more left, a 17 MiB one is TooLarge.
        return budget < limit ? TextRefusal::TooMany : TextRefusal::TooLarge;
    }
    // Cannot wrap below zero, as the inflated size was capped at `budget`. Stored texts cost
    // nothing.
    if (text.compressed) budget -= std::get<std::string>(value).size();
    return std::get<std::string>(std::move(value));
}

std::vector<std::uint8_t> png_text_with_value(const PngText& text, std::span<const std::uint8_t> data,
                                              std::string_view value) {
    // The bytes before the text hold the compression flag and method too, so the new text must be
    // stored the same way. `text_at` is not clamped here and must lie within `data`.
    std::vector<std::uint8_t> out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(text.text_at));
    if (text.compressed) {
        const auto deflated = deflate_bytes(as_bytes(value));
        out.insert(out.end(), deflated.begin(), deflated.end());
    } else {
        out.insert(out.end(), value.begin(), value.end());
    }
    return out;
}

std::optional<std::string_view> raw_profile_type(std::string_view keyword) {
    constexpr std::string_view prefix = "Raw profile type ";
    // `<=` also refuses the bare prefix, so a returned type has at least one character.
    if (keyword.size() <= prefix.size() || keyword.substr(0, prefix.size()) != prefix) return std::nullopt;
    return keyword.substr(prefix.size());
}

std::optional<RawProfile> decode_raw_profile(std::string_view text) {
    if (text.empty() || text[0] != '\n') return std::nullopt;
    const std::size_t name_end = text.find('\n', 1);
    if (name_end == std::string_view::npos) return std::nullopt;
    RawProfile profile;
    profile.name = std::string(text.substr(1, name_end - 1));

    std::size_t at = name_end + 1;
    while (at < text.size() && is_space(text[at])) ++at;
    const std::size_t count_start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    // The count needs at least one digit and a newline right after it; its value is never compared
    // with the bytes decoded.
    if (at == count_start || at == text.size() || text[at] != '\n') return std::nullopt;

    profile.bytes.reserve((text.size() - at) / 2);
    // The first digit of a pair waits here, -1 meaning none, so white space may even split a pair:
    // "4", newline, "d" gives 0x4D.
    int high = -1;
    for (const char c : text.substr(at + 1)) {
        if (is_space(c)) continue;
        const int nibble = hex_value(c);
        if (nibble < 0) return std::nullopt;
        if (high < 0) {
            high = nibble;
        } else {
            profile.bytes.push_back(static_cast<std::uint8_t>(high << 4 | nibble));
            high = -1;
        }
    }
    if (high >= 0) return std::nullopt;
    return profile;
}

std::string encode_raw_profile(std::string_view name, std::span<const std::uint8_t> bytes) {
    constexpr char digits[] = "0123456789abcdef";
    constexpr std::size_t bytes_per_line = 36;
    char count[24];
    const auto count_end = std::to_chars(count, count + sizeof count, bytes.size()).ptr;
    const std::size_t count_size = static_cast<std::size_t>(count_end - count);

    std::string text = "\n";
    text += name;
    text += '\n';
    // 1234 gets four spaces before it; a count of more than eight digits is written in full.
    if (count_size < 8) text.append(8 - count_size, ' ');
    text.append(count, count_size);
    text += '\n';
    // Two digits a byte and a newline for each line begun: 40 bytes need 80 + 2.
    text.reserve(text.size() + bytes.size() * 2 + bytes.size() / bytes_per_line + 1);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
        // The last byte ends its line even when short, and 36 bytes exactly still get one newline,
        // not two.
        if ((i + 1) % bytes_per_line == 0 || i + 1 == bytes.size()) text += '\n';
    }
    return text;
}

}  // namespace korvane
