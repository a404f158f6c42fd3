#include "shell/homepage.hpp"

namespace korvane {

// KORVANE_HOMEPAGE is given to this one file by the build, so changing the address
// recompiles nothing else.
QString homepageAddress() { return QStringLiteral(KORVANE_HOMEPAGE); }

}  // namespace korvane
