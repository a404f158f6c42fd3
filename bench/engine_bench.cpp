// Micro-benchmarks of the engine on files held in memory. The header reads must not grow
// with the pixel count (they run over 1, 24 and 100 megapixels); the retags should run
// at the speed of copying the bytes, so a plain copy of the same buffer runs beside them.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <variant>
#include <vector>

#include "bench/synthetic_images.hpp"
#include "core/measure/analysis.hpp"
#include "core/texts/block_texts.hpp"
#include "core/measure/decimal_format.hpp"
#include "core/measure/rounding.hpp"
#include "core/formats/image_header.hpp"
#include "core/retag/jpeg_retag.hpp"
#include "core/retag/png_retag.hpp"

namespace {

using korvane::bench::make_jpeg;
using korvane::bench::make_png;

enum class Kind { Jpeg, Png };

struct Size {
    std::uint32_t width;
    std::uint32_t height;
};

// Megapixels -> a camera-like frame.
Size frame(int megapixels) {
    switch (megapixels) {
        case 1: return {1200, 800};
        case 24: return {6000, 4000};
        default: return {12000, 8334};
    }
}

// Bytes per pixel of the photo-like files bench/compare makes (JPEG quality 92, PNG of a
// noisy photo): the scans walked here are as long as theirs.
std::size_t data_bytes(Kind kind, Size size) {
    const double pixels = double(size.width) * size.height;
    return static_cast<std::size_t>(pixels * (kind == Kind::Jpeg ? 0.31 : 2.64));
}

// Built once per kind and size; building a 100-megapixel PNG takes longer than reading it.
const std::vector<std::uint8_t>& image(Kind kind, int megapixels) {
    static std::map<std::pair<Kind, int>, std::vector<std::uint8_t>> made;
    auto& bytes = made[{kind, megapixels}];
    if (bytes.empty()) {
        const Size s = frame(megapixels);
        bytes = kind == Kind::Jpeg ? make_jpeg(s.width, s.height, data_bytes(kind, s))
                                   : make_png(s.width, s.height, data_bytes(kind, s));
    }
    return bytes;
}

void read_header(benchmark::State& state, Kind kind) {
    const auto& bytes = image(kind, static_cast<int>(state.range(0)));
    if (!std::holds_alternative<korvane::ImageInfo>(korvane::read_image_header(bytes))) {
        state.SkipWithError("the synthetic file does not read as an image");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(korvane::read_image_header(bytes));
}

void analyse(benchmark::State& state, Kind kind) {
    const auto& bytes = image(kind, static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(korvane::analyse_bytes(bytes));
}

void retag(benchmark::State& state, Kind kind) {
    const auto& bytes = image(kind, static_cast<int>(state.range(0)));
    const auto once = kind == Kind::Jpeg ? korvane::retag_jpeg_to_300dpi(bytes) : korvane::retag_png_to_300dpi(bytes);
    if (!std::holds_alternative<std::vector<std::uint8_t>>(once)) {
        state.SkipWithError("the synthetic file was refused by the retag");
        return;
    }
    for (auto _ : state) {
        auto out = kind == Kind::Jpeg ? korvane::retag_jpeg_to_300dpi(bytes) : korvane::retag_png_to_300dpi(bytes);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The floor for a retag: a fresh buffer of the same size, filled by memcpy.
void copy(benchmark::State& state, Kind kind) {
    const auto& bytes = image(kind, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::uint8_t> out(bytes.size());
        std::memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK_CAPTURE(read_header, jpeg, Kind::Jpeg)->Arg(1)->Arg(24)->Arg(100);
BENCHMARK_CAPTURE(read_header, png, Kind::Png)->Arg(1)->Arg(24)->Arg(100);
BENCHMARK_CAPTURE(analyse, jpeg, Kind::Jpeg)->Arg(24);
BENCHMARK_CAPTURE(analyse, png, Kind::Png)->Arg(24);
BENCHMARK_CAPTURE(retag, jpeg, Kind::Jpeg)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(retag, png, Kind::Png)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(copy, jpeg, Kind::Jpeg)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(copy, png, Kind::Png)->Arg(24)->Unit(benchmark::kMillisecond);

// The measurement and the texts, on a 24-megapixel file at 72 DPI.
const korvane::Analysis& analysis_72dpi() {
    static const korvane::Analysis a = std::get<korvane::Analysis>(korvane::analyse_bytes(image(Kind::Jpeg, 24)));
    return a;
}

void print_size_cm(benchmark::State& state) {
    std::uint32_t pixels = 6000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pixels);
        benchmark::DoNotOptimize(korvane::print_size_cm(pixels, 72.0));
    }
}

void round_to_hundredths(benchmark::State& state) {
    double value = 211.66666666666666;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(korvane::round_to_hundredths(value));
    }
}

void format_decimal(benchmark::State& state) {
    double value = 211.67;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(korvane::format_decimal(value));
    }
}

void width_line(benchmark::State& state) {
    const auto& a = analysis_72dpi();
    for (auto _ : state) benchmark::DoNotOptimize(korvane::width_line(a));
}

void height_line(benchmark::State& state) {
    const auto& a = analysis_72dpi();
    for (auto _ : state) benchmark::DoNotOptimize(korvane::height_line(a));
}

void verdict_text(benchmark::State& state) {
    const auto& a = analysis_72dpi();
    for (auto _ : state) benchmark::DoNotOptimize(korvane::verdict_text(a));
}

void analyse_info(benchmark::State& state) {
    const auto& info = analysis_72dpi().info;
    for (auto _ : state) benchmark::DoNotOptimize(korvane::analyse_info(info));
}

BENCHMARK(print_size_cm);
BENCHMARK(round_to_hundredths);
BENCHMARK(format_decimal);
BENCHMARK(width_line);
BENCHMARK(height_line);
BENCHMARK(verdict_text);
BENCHMARK(analyse_info);

}  // namespace

BENCHMARK_MAIN();
