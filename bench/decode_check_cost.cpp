// What the check that a source's image data decode costs a lossless conversion: the check
// alone, the same lossless write without it (retag and atomic replace, as the conversion
// makes them), and the conversion with it, each the median of a few runs. The check runs
// beside the write, so the conversion should take little more than the larger of the two.
//
//     decode_check_cost FILE OUT RUNS     (OUT: the file written, of FILE's format)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <variant>
#include <vector>

#include "core/codecs/image_data_check.hpp"
#include "core/conversion/conversion.hpp"
#include "core/formats/image_header.hpp"
#include "core/retag/retag.hpp"
#include "core/io/atomic_write.hpp"
#include "core/conversion/read_back_check.hpp"

namespace {

double median_seconds(int runs, const std::function<bool()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!work()) return -1;
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: decode_check_cost FILE OUT RUNS\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::filesystem::path out = argv[2];
    const int runs = std::max(1, std::atoi(argv[3]));
    const auto header = korvane::read_image_header(source);
    if (!std::holds_alternative<korvane::ImageInfo>(header)) return 2;
    const auto& info = std::get<korvane::ImageInfo>(header);

    const double check = median_seconds(runs, [&] {
        return korvane::check_image_data(source) == korvane::ImageDataVerdict::Decodes;
    });
    const double write = median_seconds(runs, [&] {
        const auto retagged = korvane::retag_to_300dpi_in_pieces(source);
        if (!std::holds_alternative<korvane::RetaggedFile>(retagged)) return false;
        const auto pieces = std::get<korvane::RetaggedFile>(retagged).pieces();
        const auto accept = [&](std::span<const korvane::ByteSpan> file) {
            return korvane::declares_300dpi(file, info.width, info.height);
        };
        return !korvane::replace_file_atomically(out, pieces, accept);
    });
    const double convert = median_seconds(runs, [&] { return !korvane::convert_to_300dpi(source, out, {}); });
    if (check < 0 || write < 0 || convert < 0) {
        std::fprintf(stderr, "decode_check_cost: %s did not convert\n", argv[1]);
        return 1;
    }
    // check, write without it, conversion with it, and what the check added
    std::printf("%.4f %.4f %.4f %.4f\n", check, write, convert, convert - write);
    return 0;
}
