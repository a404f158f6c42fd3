// Built and run at configure time (cmake/jpeg-own-counting.cmake): whether this libjpeg is
// the libjpeg-turbo whose private entropy coder codecs/jpeg_encode.cpp hooks, laid out as
// it declares it. Exit status 0 only when the hook is called once for every MCU.

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#if JPEG_LIB_VERSION != 62 || !defined(LIBJPEG_TURBO_VERSION_NUMBER) || \
    LIBJPEG_TURBO_VERSION_NUMBER < 2000000 || LIBJPEG_TURBO_VERSION_NUMBER >= 2002000
#error "not libjpeg-turbo 2.0 or 2.1 with the jpeg62 interface"
#endif

// The same declaration as codecs/jpeg_encode.cpp's.
struct jpeg_entropy_encoder {
    void (*start_pass)(j_compress_ptr cinfo, boolean gather_statistics);
    boolean (*encode_mcu)(j_compress_ptr cinfo, JBLOCKROW* MCU_data);
    void (*finish_pass)(j_compress_ptr cinfo);
};

namespace {

int mcus = 0, blocks = 0;

boolean count_mcu(j_compress_ptr c, JBLOCKROW* data) {
    if (data == nullptr) return FALSE;
    ++mcus;
    blocks += c->blocks_in_MCU;
    return TRUE;
}
void finish_nothing(j_compress_ptr) {}

}  // namespace

int main() {
    jpeg_compress_struct c{};
    jpeg_error_mgr error{};
    c.err = jpeg_std_error(&error);  // an error exits with status 1
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 24;  // 3 x 2 MCUs of three blocks each at 4:4:4
    c.image_height = 16;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    c.entropy->encode_mcu = count_mcu;
    c.entropy->finish_pass = finish_nothing;
    unsigned char row[24 * 3] = {};
    JSAMPROW rows[1] = {row};
    for (int y = 0; y < 16; ++y) jpeg_write_scanlines(&c, rows, 1);
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::free(out);
    std::printf("%d MCUs, %d blocks\n", mcus, blocks);
    return mcus == 6 && blocks == 18 ? 0 : 1;
}
