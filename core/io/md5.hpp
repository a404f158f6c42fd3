#pragma once
// MD5 (RFC 1321), for the one place a file format asks for it: the GUID that ties a JPEG's
// extended XMP to its main packet is the MD5 of the extended packet.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace korvane {

std::array<std::uint8_t, 16> md5(std::span<const std::uint8_t> bytes);

// The digest as 32 upper-case hexadecimal digits, as XMP writes it.
std::string md5_hex(std::span<const std::uint8_t> bytes);

}  // namespace korvane
