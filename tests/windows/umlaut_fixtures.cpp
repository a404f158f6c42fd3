/*
 * Builds small test images in memory, once, and hands out references to that one shared list;
 * writing them to disk is left to the callers.
 */
#include "tests/windows/umlaut_fixtures.hpp"

#include "tests/support/fixtures.hpp"
#include "tests/windows/scratch_folder.hpp"

namespace korvane::windows_test {

const std::vector<UmlautFixture>& umlaut_fixtures() {
    using namespace korvane::test;
    // The third entry sits just under 300 DPI: 11810 pixels per metre x 0.0254 = 299.974.
    static const std::vector<UmlautFixture> fixtures{
        {kGermanName + L" 72 dpi.jpg", JpegBuilder().jfif(1, 72, 72).sof(600, 400).decodable_scan().eoi().build(), true},
        {L"Größe ä ö ü 300 dpi ł.png", PngBuilder().ihdr(2480, 3508).phys(11811, 11811, 1).image_data(8192, true).iend().build(), true},
        {L"Fläche 299,974 Ω.png", PngBuilder().ihdr(1000, 500).phys(11810, 11810, 1).image_data(8192, true).iend().build(), true},
        {L"Übersicht Exif ł.tif",
         TiffBuilder(ByteOrder::Big).size(640, 480).resolution({150, 1}, {300, 1}, 2).build(), false},
        {L"kein Bild ß Ω.jpg", bytes_of("Das ist kein Bild."), false},
    };
    return fixtures;
}

// Relies on the 72 DPI JPEG staying first in the list, so new fixtures go after it.
const UmlautFixture& jpeg_72dpi_fixture() { return umlaut_fixtures().front(); }

}  // namespace korvane::windows_test
