#pragma once
// What each target format can hold of a picture, one rule for all of them: a target
// keeps what it can hold, 16 bits become 8 by rounding where it holds only 8, and what
// would lose more than depth is refused with a reason that names a target that holds it.

#include "core/codecs/decoders.hpp"
#include "core/formats/image_info.hpp"

namespace korvane {

// The rows a decoder is to hand on for `target` (JPEG, PNG or TIFF): JPEG holds 8-bit
// grey, RGB and CMYK; PNG 8 or 16 bits of grey or RGB, with or without alpha; TIFF all of
// these. `rgb_profile`: the source's ICC profile describes RGB, so grey becomes RGB with
// R = G = B and pixels and profile both survive.
RowLimits row_limits(Format target, bool rgb_profile);

}  // namespace korvane
