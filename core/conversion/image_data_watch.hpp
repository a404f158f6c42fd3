#pragma once
// The check that a JPEG's or PNG's image data decode (check_image_data), run on a worker
// while the conversion writes, so that it costs little more wall time than the write.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>

#include "core/io/byte_source.hpp"

namespace korvane {

class ImageDataWatch {
public:
    // Starts checking the file `source` reads, a reader for the watch alone (see
    // ByteSource::another_reader()). Where no thread can be started, the check runs here
    // and now.
    explicit ImageDataWatch(std::unique_ptr<ByteSource> source);
    // Stops the check where it has not ended, and waits for its thread.
    ~ImageDataWatch();
    ImageDataWatch(const ImageDataWatch&) = delete;
    ImageDataWatch& operator=(const ImageDataWatch&) = delete;

    // Whether the check has found damage by now; never waits.
    bool damage_found() const { return state_.load() == State::Damaged; }
    // Waits for the check to end; whether it found damage. Rethrows std::bad_alloc where
    // the check ran out of memory.
    bool damaged();
    // Asks an unfinished check to stop (it then finds nothing) and waits for it.
    void stop();

private:
    enum class State { Running, Whole, Damaged };
    void run() noexcept;
    void join();

    std::unique_ptr<ByteSource> source_;
    std::atomic<bool> stop_{false};
    std::atomic<State> state_{State::Running};
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace korvane
