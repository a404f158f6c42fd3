// The codecs module's one export: Qt's re-encoding for korvane-check.
#include "check/convert/reencode.hpp"
#include "cli/codecs_module.hpp"

extern "C" korvane::ReencodeFunction korvane_reencode_function() { return &korvane::reencode; }
