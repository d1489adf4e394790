// Preloaded into a zelbridge run by the GPIO tests: each read of a line's
// edge events waits until the file HOLD_EVENT_READS_UNTIL names exists, as
// if the bridge had been slow to read them, so that a test can make a call
// between an edge and its read. Gives up waiting after ten seconds.

#include <gpiod.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern "C" int gpiod_line_event_read_fd_multiple(int fd, struct gpiod_line_event* events, unsigned int num_events)
{
    using ReadEvents = int (*)(int, struct gpiod_line_event*, unsigned int);
    static ReadEvents real = reinterpret_cast<ReadEvents>(dlsym(RTLD_NEXT, "gpiod_line_event_read_fd_multiple"));
    if (const char* until = getenv("HOLD_EVENT_READS_UNTIL")) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (access(until, F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return real(fd, events, num_events);
}
