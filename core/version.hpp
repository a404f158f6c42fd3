#pragma once

#include <string_view>

namespace korvane {

// The program's version, as the Info box and korvane-check --version show it.
std::string_view version();

}  // namespace korvane
