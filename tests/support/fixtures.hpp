#pragma once
// All fixture builders of korvane_test_support, for tests that make their image files
// themselves, in a few lines each.

#include "tests/support/bmp_builder.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/gif_builder.hpp"
#include "tests/support/jpeg_builder.hpp"
#include "tests/support/metadata_splice.hpp"
#include "tests/support/png_builder.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tiff_builder.hpp"
#include "tests/support/webp_builder.hpp"
