#pragma once
// Builds JPEG files as far as a header reader looks: SOI, APPn segments, SOF, SOS, EOI.
// The result has no real image data, only a few bytes after SOS.
//
//     Bytes jpeg = JpegBuilder().jfif(1, 72, 72).sof(600, 400).sos().eoi().build();
//     Bytes both = JpegBuilder().jfif(1, 300, 300)
//                      .exif(TiffBuilder().resolution({72, 1}, {72, 1}, 2).build())
//                      .photoshop(300 << 16, 300 << 16)
//                      .sof(600, 400).sos().eoi().build();
//
// Segments come out in the order the calls were made, after the SOI that every build
// starts with. Nothing is checked, so broken files are easy: segment_raw() writes any
// length, raw() any bytes, and the result can be cut short.

#include <cstdint>
#include <string_view>

#include "tests/support/bytes.hpp"

namespace korvane::test {

class JpegBuilder {
public:
    JpegBuilder();  // starts with SOI

    // A marker segment FF `marker`, its 2-byte length (payload + 2) and `payload`.
    JpegBuilder& segment(std::uint8_t marker, const Bytes& payload);
    // A segment whose length field holds `length` as it is, followed by `payload`.
    JpegBuilder& segment_raw(std::uint8_t marker, std::uint16_t length, const Bytes& payload);
    // Bytes as they are (fill bytes, standalone markers, garbage).
    JpegBuilder& raw(const Bytes& bytes);

    // APP0 "JFIF\0", version 1.02, `unit` (0 aspect ratio, 1 per inch, 2 per cm),
    // the two densities and no thumbnail.
    JpegBuilder& jfif(std::uint8_t unit, std::uint16_t x_density, std::uint16_t y_density);
    // APP1 "Exif\0\0" followed by `tiff` (see TiffBuilder).
    JpegBuilder& exif(const Bytes& tiff);
    // APP13 "Photoshop 3.0\0" with one 8BIM resource 0x03ED (ResolutionInfo) whose
    // resolutions are 16.16 fixed point pixels per inch (300 DPI: 300 << 16).
    JpegBuilder& photoshop(std::uint32_t h_res_fixed, std::uint32_t v_res_fixed);
    // APP13 "Photoshop 3.0\0" followed by `resources` as they are (see photoshop_resource()).
    JpegBuilder& photoshop_resources(const Bytes& resources);
    // A start-of-frame segment (marker C0 baseline by default; C2 progressive ...) with
    // 8-bit samples and `components` components.
    JpegBuilder& sof(std::uint16_t width, std::uint16_t height, std::uint8_t marker = 0xC0,
                     std::uint8_t components = 3);
    // A start-of-scan header for one component and two bytes of entropy-coded data.
    JpegBuilder& sos();
    // Image data that decode: a quantisation table, a DC and an AC Huffman table of one
    // code each, and one scan of every component of the last sof() (not subsampled) in
    // which every block is flat, so the picture is a plain grey.
    JpegBuilder& decodable_scan();
    JpegBuilder& eoi();

    Bytes build() const { return out_; }

private:
    Bytes out_;
    std::uint16_t width_ = 0, height_ = 0;
    std::uint8_t components_ = 0;
};

// One Photoshop image resource: `signature` ("8BIM", or "PHUT", "AgHg", "DCSR", "MeSa"),
// `id`, an empty name, the size and `data` (padded to an even length).
Bytes photoshop_resource(std::uint16_t id, const Bytes& data, std::string_view signature = "8BIM");
// The 16 bytes of a ResolutionInfo (resource 0x03ED) with the given 16.16 resolutions.
Bytes photoshop_resolution_info(std::uint32_t h_res_fixed, std::uint32_t v_res_fixed);

}  // namespace korvane::test
