#include "core/formats/metric_resolution.hpp"

namespace korvane {

Dpi dpi_from_stored(std::uint64_t numerator, std::uint64_t denominator, StoredUnit unit) {
    if (unit == StoredUnit::Inch) {
        if (numerator % denominator == 0) return {static_cast<double>(numerator / denominator), true};
        return {static_cast<double>(numerator) / static_cast<double>(denominator), false};
    }
    // DPI = numerator / denominator * (units per inch), units per inch = 127/50 (cm) or
    // 127/5000 (m): the exact value is p / q. With numerator, denominator <= 2^32, p < 2^39
    // and q < 2^45, so every product below fits in 64 bits and p, q are exact doubles.
    const std::uint64_t per_inch_divisor = unit == StoredUnit::Centimetre ? 50 : 5000;
    const std::uint64_t p = numerator * 127;
    const std::uint64_t q = denominator * per_inch_divisor;
    const std::uint64_t nearest = (2 * p + q) / (2 * q);  // an exact half rounds up
    // N's exact encoding is N * q / 127 units. Writers round it to the nearest integer or
    // cut it off (ImageMagick stores 72 DPI as 2834 per metre), so the stored number reads
    // as N when it lies less than one unit from that encoding, i.e. |N * q - p| < 127.
    const std::uint64_t nq = nearest * q;
    const std::uint64_t distance = nq > p ? nq - p : p - nq;
    if (distance < 127) return {static_cast<double>(nearest), true};
    return {static_cast<double>(p) / static_cast<double>(q), false};
}

}  // namespace korvane
