// The codecs module's one export: Qt's decoders for korvane-check.
#include "check/convert/qt_decoder.hpp"
#include "cli/codecs_module.hpp"

extern "C" korvane::DecodeFunction korvane_decode_function() { return &korvane::decode_picture; }
