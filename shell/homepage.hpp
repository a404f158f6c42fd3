#pragma once

#include <QString>

namespace korvane {

// The maker's home page, as the build configured it (the KORVANE_HOMEPAGE setting).
QString homepageAddress();

}  // namespace korvane
