/*
 * Turns SIGINT and SIGTERM into a descriptor that can be polled. The object owns that descriptor,
 * and Wait polls it without reading, so that a stop that has arrived keeps answering true. The
 * signals stay blocked after the object is gone.
 */
#include "StopSignals.h"

#include "Die.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

namespace tool {

namespace {

sigset_t TheStopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

} // namespace

std::optional<StopSignals> StopSignals::Watch(std::string& problem)
{
    sigset_t signals = TheStopSignals();
    // Blocking comes first, since an unblocked signal would take its usual action instead of
    // staying pending for the descriptor. New threads inherit the mask, so this belongs before any
    // is started.
    if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) {
        problem = std::string("cannot block SIGINT and SIGTERM: ") + std::strerror(errno);
        return std::nullopt;
    }
    int fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (fd < 0) {
        problem = std::string("cannot watch for SIGINT and SIGTERM: ") + std::strerror(errno);
        return std::nullopt;
    }
    return StopSignals(fd);
}

StopSignals StopSignals::WatchOrDie()
{
    std::string problem;
    std::optional<StopSignals> stop = Watch(problem);
    if (!stop)
        DieFailure("%s", problem.c_str());
    return std::move(*stop);
}

// The source is left with -1, so that its destructor does not close the descriptor handed over.
StopSignals::StopSignals(StopSignals&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

StopSignals::~StopSignals()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool StopSignals::Wait(std::chrono::milliseconds timeout) const
{
    pollfd entry{fd_, POLLIN, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    // Interruption by another signal counts as no stop, even before the timeout has passed.
    if (ready < 0 && errno != EINTR)
        DieFailure("waiting for a stop signal failed: %s", std::strerror(errno));
    return ready > 0;
}

} // namespace tool
