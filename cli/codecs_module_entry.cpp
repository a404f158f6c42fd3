// The codecs module's one export: Qt's decoders for korvane-check.
#include <QtGlobal>

#include "check/convert/qt_decoder.hpp"
#include "cli/codecs_module.hpp"

namespace {

// Qt's image plugins report in English on standard error ("libpng warning: iCCP: ...");
// korvane-check gives its reason in German there, so Qt's own messages are dropped.
void drop_qt_message(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" korvane::DecodeFunction korvane_decode_function() {
    qInstallMessageHandler(drop_qt_message);
    return &korvane::decode_picture;
}
