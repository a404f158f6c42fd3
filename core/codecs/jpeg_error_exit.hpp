#pragma once
// libjpeg's error manager for the engine's JPEG reader and writer, which give up by a jump.

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace korvane {

struct JpegErrorExit {
    jpeg_error_mgr manager;  // first, so libjpeg's pointer to it is a pointer to this
    std::jmp_buf jump;
};

// Sets `exit` up for a libjpeg object's `err`: an error jumps to `exit.jump` (which the
// caller sets before any libjpeg call that can fail), and warnings (extraneous bytes, a bad
// restart marker) are passed over, as every reader passes over them.
inline jpeg_error_mgr* jumping_error_manager(JpegErrorExit& exit) {
    jpeg_error_mgr* manager = jpeg_std_error(&exit.manager);
    manager->error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrorExit*>(c->err)->jump, 1); };
    manager->emit_message = [](j_common_ptr, int) {};
    return manager;
}

}  // namespace korvane
