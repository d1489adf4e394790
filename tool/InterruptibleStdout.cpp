#include "InterruptibleStdout.h"

#include "CheckedOutput.h"

#include <poll.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace tool {

namespace {

// Writes to the real stdout once it polls writable, and then at most what a
// pipe that polls writable takes without blocking. Gives up, EINTR, when the
// stop descriptor is readable first. As a stream's write function it returns
// how much it wrote; less than size is an error of the stream.
ssize_t WriteUnlessStopped(void* stopFd, const char* data, std::size_t size)
{
    pollfd entries[2] = {{STDOUT_FILENO, POLLOUT, 0}, {*static_cast<const int*>(stopFd), POLLIN, 0}};
    std::size_t written = 0;
    while (written < size) {
        int ready = ::poll(entries, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (entries[1].revents != 0) {
            errno = EINTR;
            break;
        }
        ssize_t wrote = ::write(STDOUT_FILENO, data + written, std::min<std::size_t>(size - written, PIPE_BUF));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            break;
        written += static_cast<std::size_t>(wrote);
    }
    return static_cast<ssize_t>(written);
}

} // namespace

InterruptibleStdout::InterruptibleStdout(const StopSignals& stop) : stopFd_(stop.Fd()), real_(stdout), stream_(nullptr)
{
    FinishOutput();
    cookie_io_functions_t functions{nullptr, WriteUnlessStopped, nullptr, nullptr};
    stream_ = ::fopencookie(&stopFd_, "w", functions);
    if (stream_ == nullptr)
        DieFailure("cannot set up stdout: %s", std::strerror(errno));
    // glibc's stdout is a variable that may be set, and everything that
    // prints to stdout reads it at the time it prints.
    stdout = stream_;
}

InterruptibleStdout::~InterruptibleStdout()
{
    __fpurge(stream_);
    std::fclose(stream_);
    stdout = real_;
}

} // namespace tool
