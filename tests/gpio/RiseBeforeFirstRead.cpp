// Preloaded into a zelbridge run by the GPIO tests: right before the bridge
// first reads the levels of the lines it requested, the gpio-sim line whose
// "pull" attribute RISE_BEFORE_FIRST_READ names is pulled up, as if an input
// rose between the request of the lines and the first read of their levels.
// Only the first read meets the rise.

#include <gpiod.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic<bool> risen{false};

void PullUp()
{
    const char* pull = getenv("RISE_BEFORE_FIRST_READ");
    if (pull == nullptr)
        return;
    int fd = open(pull, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const char text[] = "pull-up";
    [[maybe_unused]] ssize_t written = write(fd, text, std::strlen(text));
    close(fd);
}

} // namespace

extern "C" int gpiod_line_get_value_bulk(struct gpiod_line_bulk* bulk, int* values)
{
    using GetValues = int (*)(struct gpiod_line_bulk*, int*);
    static GetValues real = reinterpret_cast<GetValues>(dlsym(RTLD_NEXT, "gpiod_line_get_value_bulk"));
    if (!risen.exchange(true))
        PullUp();
    return real(bulk, values);
}
