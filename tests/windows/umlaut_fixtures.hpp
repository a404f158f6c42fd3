#pragma once
// A few image files with German names (umlauts, ß, spaces) and two letters outside the
// ANSI code page, made from the test support builders: what the Windows tests and the
// comparison with the Linux korvane-check analyse and convert.

#include <string>
#include <vector>

#include "tests/support/bytes.hpp"

namespace korvane::windows_test {

struct UmlautFixture {
    std::wstring name;
    test::Bytes bytes;
    bool convertible;  // a JPEG or PNG that --convert retags losslessly
};

// The same files in the same order on every call.
const std::vector<UmlautFixture>& umlaut_fixtures();

// The 72 DPI JPEG among them, 600 x 400 pixels (21.17 x 14.11 cm).
const UmlautFixture& jpeg_72dpi_fixture();

}  // namespace korvane::windows_test
