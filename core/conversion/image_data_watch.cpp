#include "core/conversion/image_data_watch.hpp"

#include <system_error>
#include <utility>

#include "core/codecs/image_data_check.hpp"

namespace korvane {

#ifdef KORVANE_CORE_CODECS

ImageDataWatch::ImageDataWatch(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        run();  // no thread to be had: the check costs its time before the write instead
    }
}

ImageDataWatch::~ImageDataWatch() { stop(); }

void ImageDataWatch::run() noexcept {
    try {
        const bool damaged = check_image_data(*source_, &stop_) == ImageDataVerdict::Damaged;
        state_.store(damaged ? State::Damaged : State::Whole);
    } catch (...) {
        failure_ = std::current_exception();
        state_.store(State::Whole);
    }
}

void ImageDataWatch::join() {
    if (thread_.joinable()) thread_.join();
}

bool ImageDataWatch::damaged() {
    join();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return state_.load() == State::Damaged;
}

void ImageDataWatch::stop() {
    stop_.store(true);
    join();
}

#else

// A build without the codecs has no decoder to check with: its conversions are lossless,
// as before it had the check.
ImageDataWatch::ImageDataWatch(std::unique_ptr<ByteSource> source) : source_(std::move(source)) { state_.store(State::Whole); }
ImageDataWatch::~ImageDataWatch() = default;
void ImageDataWatch::run() noexcept {}
void ImageDataWatch::join() {}
bool ImageDataWatch::damaged() { return false; }
void ImageDataWatch::stop() {}

#endif

}  // namespace korvane
