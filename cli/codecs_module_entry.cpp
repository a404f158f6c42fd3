// The codecs module's one export: Qt's decoders for korvane-check.
#include <cstdio>

#include <QtGlobal>

#ifdef _WIN32
#include <io.h>
#define korvane_dup _dup
#define korvane_dup2 _dup2
#define korvane_close _close
#define korvane_open _open
#define korvane_null "NUL"
#define korvane_write_only _O_WRONLY
#include <fcntl.h>
#else
#include <fcntl.h>
#include <unistd.h>
#define korvane_dup ::dup
#define korvane_dup2 ::dup2
#define korvane_close ::close
#define korvane_open ::open
#define korvane_null "/dev/null"
#define korvane_write_only O_WRONLY
#endif

#include "check/convert/qt_decoder.hpp"
#include "cli/codecs_module.hpp"

namespace {

// Qt's image plugins report in English ("libpng warning: iCCP: ...") through Qt's
// messages, and the libraries under them (libtiff: "TIFFReadDirectory: Warning, Unknown
// field ...") straight on standard error. korvane-check gives its reason in German
// there, so neither reaches it: Qt's messages are dropped, and standard error leads
// nowhere while Qt decodes (the reason, if any, is said after).
void drop_qt_message(QtMsgType, const QMessageLogContext&, const QString&) {}

class StandardErrorSilenced {
public:
    StandardErrorSilenced() {
        std::fflush(stderr);
        saved_ = korvane_dup(2);
        const int null = korvane_open(korvane_null, korvane_write_only);
        if (saved_ >= 0 && null >= 0) korvane_dup2(null, 2);
        if (null >= 0) korvane_close(null);
    }
    ~StandardErrorSilenced() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            korvane_dup2(saved_, 2);
            korvane_close(saved_);
        }
    }
    StandardErrorSilenced(const StandardErrorSilenced&) = delete;
    StandardErrorSilenced& operator=(const StandardErrorSilenced&) = delete;

private:
    int saved_ = -1;
};

std::variant<korvane::DecodedPicture, korvane::ConversionFailure> decode_quietly(std::span<const std::uint8_t> source,
                                                                                const korvane::ImageInfo& info,
                                                                                korvane::Format target) {
    const StandardErrorSilenced silenced;
    return korvane::decode_picture(source, info, target);
}

}  // namespace

extern "C" korvane::DecodeFunction korvane_decode_function() {
    qInstallMessageHandler(drop_qt_message);
    return &decode_quietly;
}
