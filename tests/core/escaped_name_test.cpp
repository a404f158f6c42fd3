// How korvane-check and the window show a name: control characters and broken UTF-8
// escaped as `ls -b` escapes them, everything else as it is.
#include <gtest/gtest.h>

#include "core/measure/escaped_name.hpp"

namespace korvane::test {
namespace {

TEST(EscapedName, ControlCharactersAndBrokenUtf8AreEscapedTheRestKept) {
    struct Row {
        std::string name, shown;
    };
    const Row rows[] = {
        {"bild.jpg", "bild.jpg"},
        {"Größe – Ärger ß €.jpg", "Größe – Ärger ß €.jpg"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {"\a\b\f\v", "\\a\\b\\f\\v"},
        {"\x1b[31mrot", "\\033[31mrot"},
        {std::string("nul\0x", 5), "nul\\000x"},
        {"\x7f", "\\177"},
        {"\xC2\x9B" "2J", "\\302\\2332J"},          // C1 CSI, which some terminals obey
        {"\xC2\xA0", "\xC2\xA0"},                     // no-break space is printable
        {"\xFF\xFE", "\\377\\376"},                   // never UTF-8
        {"\xC3", "\\303"},                            // cut-off sequence
        {"\xE0\x80\xAF", "\\340\\200\\257"},          // overlong
        {"\xED\xA0\x80", "\\355\\240\\200"},          // surrogate
        {"\xF0\x9F\x93\xB7.jpg", "\xF0\x9F\x93\xB7.jpg"},  // a camera, four bytes
#ifdef _WIN32
        {"C:\\Bilder\\a.jpg", "C:\\Bilder\\a.jpg"},
#else
        {"a\\nb", "a\\\\nb"},  // a real backslash cannot pass for an escape
#endif
    };
    for (const auto& row : rows) EXPECT_EQ(escaped_name(row.name), row.shown) << row.shown;
}

}  // namespace
}  // namespace korvane::test
