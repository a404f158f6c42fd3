/*
 * Hands KORVANE_VERSION to callers as a string view, without a copy.
 */
#include "core/version.hpp"

namespace korvane {

std::string_view version() { return KORVANE_VERSION; }

}  // namespace korvane
