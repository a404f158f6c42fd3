#pragma once
// Why a file could not be given a 300 DPI declaration without decoding it: what its walk
// found, or a field that would no longer fit.

#include "core/formats/structure_error.hpp"

namespace korvane {

using RetagError = StructureError;

}  // namespace korvane
