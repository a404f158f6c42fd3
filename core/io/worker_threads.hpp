#pragma once
// How the engine's parallel work (the encoders' strips and bands, the CRC of large image
// data) counts and starts its threads: as many as the CPUs this process may run on, and
// where the system gives no thread (a process limit, no address space for a stack), the
// work goes on on the caller's thread instead of ending the process.

#include <atomic>
#include <future>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace korvane {

// The CPUs this process may run on (its affinity: `taskset`, a container's CPU set, the
// process affinity mask on Windows), at least 1; the machine's count where the system
// does not say.
unsigned usable_cores();

namespace worker_threads {
// For tests: while true, every start_beside() and start_thread() is refused as the
// system refuses a thread.
inline std::atomic<bool> refuse_for_tests{false};

// Throws as std::thread does where the system gives no thread, while tests ask it to.
inline void refuse_when_asked() {
    if (refuse_for_tests.load(std::memory_order_relaxed)) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
}
}  // namespace worker_threads

// Starts `task` on a thread of its own. Where the system refuses one (std::system_error),
// the returned future runs `task` on the thread that waits for it (get() or wait()), so
// the caller's work is the same, only slower.
template <class Task>
std::future<std::invoke_result_t<std::decay_t<Task>>> start_beside(Task&& task) {
    try {
        worker_threads::refuse_when_asked();
        return std::async(std::launch::async, task);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::forward<Task>(task));
    }
}

// Starts `task` on a thread of its own; a thread that is not joinable where the system
// refuses one, so that the caller can do the work itself.
template <class Task>
std::thread start_thread(Task&& task) {
    try {
        worker_threads::refuse_when_asked();
        return std::thread(std::forward<Task>(task));
    } catch (const std::system_error&) {
        return {};
    }
}

}  // namespace korvane
