// Writes a photo-like picture as binary PPM: broad colour gradients and soft shapes,
// with a sensor's fine grain on top, so JPEG and PNG encoders produce files of a real
// photo's size (a flat colour would compress to almost nothing and time nothing).
// Usage: make_photo WIDTH HEIGHT OUT.ppm

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Grain {
    std::uint64_t state = 0x2545F4914F6CDD1Du;
    int next() {  // about -12 .. +12, roughly bell-shaped
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const auto a = static_cast<int>(state & 0xFF), b = static_cast<int>((state >> 8) & 0xFF);
        return (a + b - 255) / 10;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_photo WIDTH HEIGHT OUT.ppm\n");
        return 2;
    }
    const long width = std::atol(argv[1]), height = std::atol(argv[2]);
    if (width <= 0 || height <= 0 || width > 100000 || height > 100000) {
        std::fprintf(stderr, "make_photo: size out of range\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out) {
        std::perror(argv[3]);
        return 1;
    }
    std::fprintf(out, "P6\n%ld %ld\n255\n", width, height);

    // Separable terms, tabulated once: the per-pixel work is a few additions and a
    // product, so 100 megapixels take about a second.
    const double pi = 3.14159265358979;
    std::vector<float> col[3], wave_x(static_cast<std::size_t>(width));
    for (auto& c : col) c.resize(static_cast<std::size_t>(width));
    for (long x = 0; x < width; ++x) {
        const double u = double(x) / double(width);
        col[0][std::size_t(x)] = float(60 * u + 25 * std::sin(2 * pi * 3.1 * u));
        col[1][std::size_t(x)] = float(30 * std::sin(2 * pi * 1.7 * u + 1));
        col[2][std::size_t(x)] = float(-50 * u + 20 * std::cos(2 * pi * 5.3 * u));
        wave_x[std::size_t(x)] = float(std::sin(2 * pi * 9.0 * u));
    }
    const float base[3] = {110, 120, 130};
    Grain grain;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    for (long y = 0; y < height; ++y) {
        const double v = double(y) / double(height);
        const float row_term[3] = {float(40 * v), float(50 * std::cos(2 * pi * 1.3 * v)), float(35 * std::sin(2 * pi * 2.2 * v))};
        const float wave_y = float(30 * std::sin(2 * pi * 7.0 * v + 0.5));
        for (long x = 0; x < width; ++x) {
            const float shape = wave_x[std::size_t(x)] * wave_y;
            for (int c = 0; c < 3; ++c) {
                const float value = base[c] + col[c][std::size_t(x)] + row_term[c] + shape + float(grain.next());
                row[std::size_t(x) * 3 + std::size_t(c)] = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
            }
        }
        if (std::fwrite(row.data(), 1, row.size(), out) != row.size()) {
            std::perror(argv[3]);
            return 1;
        }
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
