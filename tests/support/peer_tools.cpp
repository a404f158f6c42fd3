/*
 * Runs command-line programs through the shell and turns what they print into values a test can
 * compare. Every question about a file goes through run_command, which gives back the whole
 * standard output or nullopt. The two ExifTool listings share one line parser, while the
 * ImageMagick query reads two numbers and a unit.
 */
#include "tests/support/peer_tools.hpp"

#include <array>
#include <cstdio>
#include <memory>
#include <sstream>

namespace korvane::test {

bool have_tool(const std::string& tool) {
    return std::system(("command -v " + tool + " > /dev/null 2>&1").c_str()) == 0;
}

std::optional<std::string> run_command(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return std::nullopt;
    std::string out;
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) {
        out.append(buffer.data(), n);
    }
    // release() keeps the unique_ptr from closing the pipe a second time. pclose is called by hand
    // because its result carries the exit status, and the output of a command that failed is
    // dropped.
    if (pclose(pipe.release()) != 0) return std::nullopt;
    return out;
}

namespace {

std::vector<ExifToolValue> exiftool_lines(const std::optional<std::string>& out) {
    std::vector<ExifToolValue> values;
    // A failed run gives an empty list, just as a file without matching tags does.
    if (!out) return values;
    std::istringstream lines(*out);
    std::string line;
    while (std::getline(lines, line)) {
        // "[JFIF]          XResolution                     : 300"
        const auto close = line.find(']');
        const auto colon = line.find(" : ");
        if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
        // Reading with >> drops the padding around the tag name.
        std::istringstream tag(line.substr(close + 1, colon - close - 1));
        ExifToolValue v{line.substr(1, close - 1), {}, line.substr(colon + 3)};
        tag >> v.tag;
        values.push_back(v);
    }
    return values;
}

}  // namespace

std::vector<ExifToolValue> exiftool_resolution_values(const std::filesystem::path& file) {
    return exiftool_lines(run_command(
        "exiftool -a -G1 -n -s -XResolution -YResolution -ResolutionUnit -PixelsPerUnitX -PixelsPerUnitY "
        "-PixelUnits -DisplayedUnitsX -DisplayedUnitsY '" + file.string() + "'"));
}

std::vector<ExifToolValue> exiftool_tags(const std::filesystem::path& file) {
    return exiftool_lines(run_command("exiftool -a -G1 -n -s '" + file.string() + "'"));
}

std::optional<std::string> exiftool_binary(const std::filesystem::path& file, const std::string& tag) {
    return run_command("exiftool -b -" + tag + " '" + file.string() + "'");
}

std::optional<std::pair<double, double>> imagemagick_dpi(const std::filesystem::path& file) {
    // "[0]" picks the first picture, so a file of several pages still gives one triple.
    const auto out = run_command("identify -format '%x %y %U' '" + file.string() + "[0]'");
    if (!out) return std::nullopt;
    std::istringstream in(*out);
    double x = 0, y = 0;
    std::string unit;
    if (!(in >> x >> y >> unit)) return std::nullopt;
    // An inch is 2.54 cm: 118.11 per centimetre becomes 299.9994 per inch, so compare with a
    // tolerance.
    if (unit == "PixelsPerCentimeter") return std::pair{x * 2.54, y * 2.54};
    if (unit == "PixelsPerInch") return std::pair{x, y};
    return std::nullopt;
}

}  // namespace korvane::test
