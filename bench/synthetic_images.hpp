#pragma once
// Image files built in memory for the micro-benchmarks: the headers of a real camera
// file and entropy-coded data of a realistic length, so the readers and the retags walk
// what they would walk in a photo, without a decoder or a file on disk.

#include <cstdint>
#include <vector>

namespace korvane::bench {

// A baseline JPEG: SOI, JFIF at 72 DPI, an Exif APP1 with 72/1 DPI, DQT, SOF0, DHT,
// one SOS with `data_bytes` of stuffed entropy data, EOI.
std::vector<std::uint8_t> make_jpeg(std::uint32_t width, std::uint32_t height, std::size_t data_bytes);

// A PNG: IHDR (8-bit RGB), pHYs at 2835 per metre (72 DPI), `data_bytes` of IDAT in
// chunks of 64 KiB with correct CRCs, IEND.
std::vector<std::uint8_t> make_png(std::uint32_t width, std::uint32_t height, std::size_t data_bytes);

}  // namespace korvane::bench
