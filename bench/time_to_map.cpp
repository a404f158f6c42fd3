// Starts a program and prints the seconds until its first window is mapped on the X
// server named by DISPLAY, then ends the program. Watching the root window's
// substructure sees the map as the server performs it, with no polling delay.
// Usage: time_to_map PROGRAM [ARGS...]

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int timeout_ms = 30000;

// Asks the program to end and reaps it; waitpid blocks until it has exited, however long that
// takes after SIGTERM.
void end_child(pid_t child) {
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: time_to_map PROGRAM [ARGS...]\n");
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "time_to_map: cannot connect to the X server\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Waiting for the server's answer puts the event mask in force before the fork, so even a very
    // quick map is reported.
    xcb_request_check(connection, xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &mask));

    // Taken before the fork, so process creation and exec count towards the time.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        // Leaves without running the exit handlers or flushing the stdio buffers this process
        // inherited from its parent.
        _exit(127);
    }

    pollfd watched{xcb_get_file_descriptor(connection), POLLIN, 0};
    for (;;) {
        // The queue is drained before poll, since xcb may already have read events from the
        // socket, which poll would then not announce.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            // The top bit marks events sent by a client, so it is masked off before the types are
            // compared.
            const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
            std::free(event);
            if (mapped) {
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                std::printf("%.6f\n", took.count());
                end_child(child);
                xcb_disconnect(connection);
                return 0;
            }
        }
        if (xcb_connection_has_error(connection)) break;
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "time_to_map: %s ended before mapping a window\n", argv[1]);
            return 1;
        }
        // An event ends the wait at once; otherwise the child's exit and the deadline are looked
        // at again after 50 ms.
        if (poll(&watched, 1, 50) < 0) break;
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeout_ms)) {
            std::fprintf(stderr, "time_to_map: no window within %d ms\n", timeout_ms);
            end_child(child);
            return 1;
        }
    }
    end_child(child);
    return 1;
}
