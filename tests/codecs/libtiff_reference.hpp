#pragma once
// A TIFF decoded by libtiff, as a reader of print files sees it: the fields that describe
// the samples and their resolution, and the samples themselves.

#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/bytes.hpp"

namespace korvane::test {

struct TiffDecoded {
    std::uint32_t width = 0, height = 0;
    int samples_per_pixel = 0, bits = 0, photometric = -1, compression = 0, predictor = 1, planar = 0;
    int ink_set = 0, orientation = 1;
    std::string extra_samples;  // ExtraSamples' values, comma-separated ("2": unassociated alpha)
    float x_resolution = 0, y_resolution = 0;
    int resolution_unit = 0;
    int directories = 0;
    Bytes samples;  // every strip decoded, chunky, 16-bit values big-endian
    std::optional<Bytes> icc, xmp;
};

// libtiff's reading of `tiff`, held in memory; nullopt where libtiff cannot open it or
// fails on a strip.
std::optional<TiffDecoded> libtiff_read(const Bytes& tiff);

}  // namespace korvane::test
