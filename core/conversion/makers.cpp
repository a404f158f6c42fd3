/*
 * Keeps the real maker functions in a constant table and a changeable copy of it, which starts out
 * the same.
 */
#include "core/conversion/makers.hpp"

namespace korvane::conversion_makers {
namespace {

#ifdef KORVANE_CORE_CODECS
const Table real_makers{retag_to_300dpi_in_pieces, retag_file_to_300dpi_in_pieces, encode_jpeg, encode_png, encode_tiff};
#else
const Table real_makers{retag_to_300dpi_in_pieces, retag_file_to_300dpi_in_pieces};
#endif

Table current = real_makers;

}  // namespace

// Gives a reference, so a swapped entry stays in use until it is put back.
Table& table() { return current; }
const Table& real() { return real_makers; }

}  // namespace korvane::conversion_makers
