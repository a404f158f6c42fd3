#pragma once
// What an image file's headers say: its format, its stored pixel size and every field
// in it that declares a resolution. Read by read_image_header(), never by decoding pixels.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

enum class Format { Jpeg, Png, Tiff, Bmp, Webp, Gif };

// One axis' declared resolution in dots per inch, as a reader of the file sees it.
// `whole` values are shown as plain digits ("72"); fractions in the shortest decimal
// form ("299.974", "300.0"). A whole value is always an integer held exactly.
struct Dpi {
    double value = 0;
    bool whole = true;

    friend bool operator==(const Dpi&, const Dpi&) = default;
};

// Where in a file a resolution is declared.
enum class FieldKind {
    Jfif,       // JPEG APP0 density
    Exif,       // IFD0 XResolution/YResolution of Exif data: JPEG APP1, PNG eXIf, WebP EXIF
    Photoshop,  // JPEG APP13 8BIM resource 0x03ED
    PngPhys,    // PNG pHYs
    BmpInfo,    // BMP info header pels per metre
    Tiff,       // a TIFF file's own IFD0 XResolution/YResolution (read as Exif is)
    PngText,    // Exif in a PNG text chunk, "Raw profile type exif" or "... APP1" (ImageMagick, GIMP)
    PngTextXmp, // XMP tiff: properties in a PNG text chunk, "Raw profile type xmp" or "... APP1"
};

// One field that declares a resolution, with its pair as stored and as DPI.
struct ResolutionField {
    FieldKind kind = FieldKind::Jfif;
    std::string stored;  // the pair as the file stores it, in German, for --details:
                         // "11811 x 11811 pro Meter", "300/1 x 300/1 pro Zoll"
    Dpi x;
    Dpi y;

    friend bool operator==(const ResolutionField&, const ResolutionField&) = default;
};

struct ImageInfo {
    Format format = Format::Jpeg;
    std::uint32_t width = 0;   // stored size in pixels, no orientation applied
    std::uint32_t height = 0;
    // Every field that declares a resolution, in file order. Empty: the file declares none.
    std::vector<ResolutionField> fields;

    friend bool operator==(const ImageInfo&, const ImageInfo&) = default;
};

}  // namespace korvane
