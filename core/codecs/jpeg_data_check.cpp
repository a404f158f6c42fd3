// A JPEG's scans entropy-decoded by libjpeg-turbo to see whether they decode.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include "core/codecs/image_data_check.hpp"
#include "core/codecs/image_data_checks.hpp"
#include "core/codecs/jpeg_file_input.hpp"

namespace korvane {
namespace {

struct Watch {
    jpeg_error_mgr manager;  // first, so libjpeg's pointer to it is a pointer to this
    std::jmp_buf jump;
    ImageDataVerdict verdict = ImageDataVerdict::Decodes;
};

// What libjpeg says when the entropy-coded data are damaged: it warns, fills the rest of
// the segment with grey and goes on, so a decoder "succeeds" on a broken picture.
bool damage_warning(int code) {
    switch (code) {
        case JWRN_HIT_MARKER:      // the data ended before the segment's last block
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC:     // a restart marker missing or out of order: blocks lost
        case JWRN_JPEG_EOF:
            return true;
        default:
            return false;
    }
}

// Errors that say libjpeg does not decode this kind of JPEG (12 bits, lossless, a size
// past its limit, more memory than allowed), or that the file could not be read, not that
// it is damaged.
bool not_decodable_here(int code) {
    switch (code) {
        case JERR_FILE_READ:
        case JERR_BAD_PRECISION:
        case JERR_SOF_UNSUPPORTED:
        case JERR_NOT_COMPILED:
        case JERR_ARITH_NOTIMPL:
        case JERR_IMAGE_TOO_BIG:
        case JERR_OUT_OF_MEMORY:
        case JERR_NO_BACKING_STORE:
        case JERR_CONVERSION_NOTIMPL:
        case JERR_NOTIMPL:
            return true;
        default:
            return false;
    }
}

[[noreturn]] void error_exit(j_common_ptr c) {
    auto* watch = reinterpret_cast<Watch*>(c->err);
    watch->verdict = not_decodable_here(c->err->msg_code) ? ImageDataVerdict::NotJudged : ImageDataVerdict::Damaged;
    std::longjmp(watch->jump, 1);
}

void on_message(j_common_ptr c, int level) {
    if (level >= 0 || !damage_warning(c->err->msg_code)) return;  // traces, harmless warnings
    auto* watch = reinterpret_cast<Watch*>(c->err);
    watch->verdict = ImageDataVerdict::Damaged;
    std::longjmp(watch->jump, 1);
}

// The decoding, apart from the function that set the jump, so that nothing it changes
// lives in that frame; a jump out of it crosses no destructor.
ImageDataVerdict decode_small(jpeg_decompress_struct& d, JpegFileInput& input, SharedSource& file,
                              const std::atomic<bool>* stop) {
    read_jpeg_from(d, input, file);
    jpeg_read_header(&d, TRUE);
    // At an eighth of the size each block's inverse transform is its DC coefficient, and
    // the AC coefficients are decoded (they must be, to find the next block) but not kept.
    d.scale_num = 1;
    d.scale_denom = 8;
    d.dct_method = JDCT_IFAST;
    d.do_fancy_upsampling = FALSE;
    d.do_block_smoothing = FALSE;
    d.mem->max_memory_to_use = static_cast<long>(jpeg_memory_limit);
    jpeg_start_decompress(&d);
    // libjpeg's own pool, freed with the decompressor: a jump out leaks nothing.
    const auto row = static_cast<JDIMENSION>(d.output_width * static_cast<JDIMENSION>(d.output_components));
    const auto rows = static_cast<JDIMENSION>(d.rec_outbuf_height > 0 ? d.rec_outbuf_height : 1);
    JSAMPARRAY buffer = (*d.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d), JPOOL_IMAGE, row, rows);
    while (d.output_scanline < d.output_height) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return ImageDataVerdict::NotJudged;
        jpeg_read_scanlines(&d, buffer, rows);
    }
    jpeg_finish_decompress(&d);
    return ImageDataVerdict::Decodes;
}

}  // namespace

ImageDataVerdict check_jpeg_data(SharedSource& file, const std::atomic<bool>* stop) {
    Watch watch;
    JpegFileInput input;
    jpeg_decompress_struct d{};
    d.err = jpeg_std_error(&watch.manager);
    watch.manager.error_exit = error_exit;
    watch.manager.emit_message = on_message;
    ImageDataVerdict verdict = ImageDataVerdict::Damaged;
    // Making the object allocates, and short of memory libjpeg jumps: the jump lands here
    // (NotJudged), and destroying an object half made is safe.
    if (setjmp(watch.jump) == 0) {
        jpeg_create_decompress(&d);
        verdict = decode_small(d, input, file, stop);
    } else {
        verdict = watch.verdict;
    }
    jpeg_destroy_decompress(&d);
    return verdict;
}

}  // namespace korvane
