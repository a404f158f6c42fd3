#pragma once
// Rewrites the Photoshop resolution resource (0x03ED) of a JPEG APP13 segment.

#include <cstdint>
#include <span>

namespace korvane {

// `resources` is the payload of an APP13 segment after "Photoshop 3.0\0": a sequence
// of image resource blocks. Every ResolutionInfo block of at least 16 bytes is set to
// 300 pixels per inch on both axes (its display units are kept). The walk stops at the
// first block that is not an image resource or runs past the end. Returns whether a
// block was patched.
bool retag_photoshop_resources(std::span<std::uint8_t> resources);

}  // namespace korvane
