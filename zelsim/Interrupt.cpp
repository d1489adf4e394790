#include "Interrupt.h"
#include "ToolCommon.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace zelsim {

namespace {

volatile std::sig_atomic_t interrupted = 0;

// Open for reading only, so that a write to it fails at once.
int unwritable = -1;

void NoteInterrupt(int)
{
    int savedErrno = errno;
    interrupted = 1;
    // A write already blocked returns, as the handler has no SA_RESTART; and
    // with stdout swapped for a descriptor that refuses writes, none that
    // the loop starts before it sees the flag can block again.
    ::dup2(unwritable, STDOUT_FILENO);
    errno = savedErrno;
}

void StopOnInterrupt()
{
    unwritable = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (unwritable < 0)
        DieUnusableBackplane("cannot open /dev/null: %s", std::strerror(errno));
    struct sigaction action {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Waits that long, or less when interrupted.
void Pause(std::chrono::milliseconds length)
{
    struct timespec pause {
        static_cast<time_t>(length.count() / 1000), static_cast<long>(length.count() % 1000) * 1000000L
    };
    ::nanosleep(&pause, nullptr);
}

} // namespace

int RunUntilInterrupted(std::chrono::milliseconds period, const std::function<void()>& round)
{
    StopOnInterrupt();
    while (!interrupted) {
        round();
        int error = FlushOutput();
        if (interrupted)
            break;
        if (error != 0)
            DieOutputFailed(error);
        Pause(period);
    }
    // What the stop cut short is dropped, not reported: ending was asked for.
    __fpurge(stdout);
    std::clearerr(stdout);
    return EXIT_SUCCESS;
}

} // namespace zelsim
