#pragma once
// Short names for the values the engine's tables compare.

#include <iomanip>
#include <ostream>

#include "core/formats/image_info.hpp"

namespace korvane {

inline Dpi whole(double v) { return {v, true}; }
inline Dpi fraction(double v) { return {v, false}; }

inline std::ostream& operator<<(std::ostream& out, const Dpi& d) {
    return out << (d.whole ? "whole " : "fraction ") << std::setprecision(17) << d.value;
}

}  // namespace korvane
