/*
 * Tells JPEG from PNG by the first bytes and hands the file to that format's check; anything else
 * is NotJudged. The in-memory overload wraps its bytes in a source and goes the same way.
 */
#include "core/codecs/image_data_check.hpp"

#include "core/codecs/image_data_checks.hpp"
#include "core/formats/jpeg_segments.hpp"
#include "core/formats/png_chunks.hpp"

namespace korvane {

ImageDataVerdict check_image_data(ByteSource& file, const std::atomic<bool>* stop) {
    std::uint8_t start[sizeof png_signature] = {};
    // A file shorter than the PNG signature gives a shorter head, not a read past its end.
    const auto head = std::span(start, static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), sizeof start)));
    if (!file.read_into(0, head)) return ImageDataVerdict::NotJudged;
    if (starts_as_jpeg(head)) {
        SharedSource shared(file);
        return check_jpeg_data(shared, stop);
    }
    if (starts_as_png(head)) return check_png_data(file, stop);
    return ImageDataVerdict::NotJudged;
}

ImageDataVerdict check_image_data(std::span<const std::uint8_t> file, const std::atomic<bool>* stop) {
    SpanSource source(file);
    return check_image_data(source, stop);
}

}  // namespace korvane
