/*
 * Walks the length fields of a JPEG or PNG and cuts it into named pieces with their bytes
 * unaltered. split_jpeg stops at the first SOS and keeps the rest as one block; split_png goes
 * from behind the signature to IEND. The names given during the walk are all that
 * declares_resolution looks at, and without_resolution_parts filters by its answer, so a name
 * changed in one place has to change in the other. A structure that does not fit ends in
 * std::runtime_error.
 */
#include "tests/write/file_layout.hpp"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <stdexcept>

namespace korvane::test {
namespace {

bool starts(const Bytes& b, std::size_t at, std::string_view id) {
    return b.size() >= at + id.size() && std::equal(id.begin(), id.end(), b.begin() + static_cast<long>(at));
}

std::string segment_name(const Bytes& jpeg, std::size_t at, std::uint8_t marker) {
    const std::size_t payload = at + 4;
    // The explicit length of 5 makes the closing NUL part of the comparison; a view built from the
    // plain literal would end before it.
    if (marker == 0xE0 && starts(jpeg, payload, std::string_view("JFIF\0", 5))) return "APP0 JFIF";
    if (marker == 0xE1 && starts(jpeg, payload, std::string_view("Exif\0", 5))) return "APP1 Exif";
    if (marker == 0xE1 && starts(jpeg, payload, "http://ns.adobe.com/xap/1.0/")) return "APP1 XMP";
    if (marker == 0xED && starts(jpeg, payload, "Photoshop 3.0")) return "APP13 Photoshop";
    if (marker == 0xEE && starts(jpeg, payload, "Adobe")) return "APP14 Adobe";
    char name[8];
    std::snprintf(name, sizeof name, "FF%02X", marker);
    return name;
}

}  // namespace

JpegParts split_jpeg(const Bytes& jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) throw std::runtime_error("not a JPEG");
    JpegParts parts;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        if (jpeg[at] != 0xFF) throw std::runtime_error("no marker where one belongs");
        const std::uint8_t marker = jpeg[at + 1];
        // Scan data carries no length to step over, so the walk ends here and the SOS marker stays
        // with the block.
        if (marker == 0xDA) {
            parts.from_sos.assign(jpeg.begin() + static_cast<long>(at), jpeg.end());
            return parts;
        }
        // The length counts its own two bytes but not the marker: 00 10 gives 16, and the segment
        // takes 18 bytes.
        const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size()) throw std::runtime_error("bad segment length");
        parts.header.push_back(
            {segment_name(jpeg, at, marker),
             Bytes(jpeg.begin() + static_cast<long>(at), jpeg.begin() + static_cast<long>(at + 2 + length))});
        at += 2 + length;
    }
    throw std::runtime_error("no SOS");
}

std::vector<Part> split_png(const Bytes& png) {
    std::vector<Part> parts;
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::size_t length =
            std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 | std::size_t{png[at + 2]} << 8 | png[at + 3];
        // The loop condition guarantees 12 bytes from `at`, so the subtraction cannot wrap,
        // whereas adding a huge length to `at` could.
        if (length > png.size() - at - 12) throw std::runtime_error("bad chunk length");
        std::string name(png.begin() + static_cast<long>(at + 4), png.begin() + static_cast<long>(at + 8));
        const bool text = name == "tEXt" || name == "zTXt" || name == "iTXt";
        // The longer name also fails the four-character test below, so no keyword is appended to
        // it.
        if (name == "iTXt" && starts(png, at + 8, "XML:com.adobe.xmp")) name = "iTXt XMP";
        for (const char* keyword : {"XML:com.adobe.xmp", "Raw profile type exif", "Raw profile type APP1", "Raw profile type xmp",
                                    "Raw profile type 8bim", "tiff:XResolution", "tiff:YResolution", "tiff:ResolutionUnit",
                                    "exif:XResolution", "exif:YResolution", "exif:ResolutionUnit"})
            if (text && name.size() == 4 && starts(png, at + 8, keyword) && png.size() > at + 8 + std::strlen(keyword) &&
                png[at + 8 + std::strlen(keyword)] == 0)
                name += std::string(" ") + keyword;
        parts.push_back({name, Bytes(png.begin() + static_cast<long>(at), png.begin() + static_cast<long>(at + 12 + length))});
        at += 12 + length;
        if (parts.back().name == "IEND") return parts;
    }
    throw std::runtime_error("no IEND");
}

bool declares_resolution(const Part& part) {
    static const char* const names[] = {"APP0 JFIF", "APP1 Exif", "APP1 XMP", "APP13 Photoshop", "pHYs", "eXIf", "iTXt XMP"};
    // "APP14 Adobe" has a '4' at index 4 and so does not pass; "APP13 Photoshop" fails here too
    // and needs its place in the list.
    const bool text_field = part.name.size() > 5 && part.name[4] == ' ';  // "zTXt Raw profile type exif" and the like
    return text_field || std::find(std::begin(names), std::end(names), part.name) != std::end(names);
}

std::vector<Part> without_resolution_parts(const std::vector<Part>& parts) {
    std::vector<Part> kept;
    std::copy_if(parts.begin(), parts.end(), std::back_inserter(kept),
                 [](const Part& p) { return !declares_resolution(p); });
    return kept;
}

bool operator==(const Part& a, const Part& b) { return a.name == b.name && a.bytes == b.bytes; }

}  // namespace korvane::test
