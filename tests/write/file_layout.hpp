#pragma once
// Splits well-formed JPEG and PNG files into their parts, independently of the code under
// test, so that tests can say which parts came through byte for byte.

#include <string>
#include <vector>

#include "tests/support/bytes.hpp"

namespace korvane::test {

struct Part {
    std::string name;  // "APP0 JFIF", "APP1 Exif", "APP1 XMP", "APP13 Photoshop", "APP14 Adobe",
                       // "FFC0" ... for JPEG segments; the chunk type for PNG ("iTXt XMP"
                       // for an XMP packet, "zTXt Raw profile type exif" and the like for a
                       // text chunk declaring a resolution)
    Bytes bytes;       // the whole segment or chunk
};

struct JpegParts {
    std::vector<Part> header;  // between SOI and the first SOS
    Bytes from_sos;            // everything from the first SOS on
};

// Throws std::runtime_error where the file is not as simple as a fixture is.
JpegParts split_jpeg(const Bytes& jpeg);
std::vector<Part> split_png(const Bytes& png);

// True for the parts that declare a resolution, which a retag may change.
bool declares_resolution(const Part& part);

// The names and bytes of the parts that declare no resolution, in order.
std::vector<Part> without_resolution_parts(const std::vector<Part>& parts);

bool operator==(const Part& a, const Part& b);

}  // namespace korvane::test
