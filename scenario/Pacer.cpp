/*
 * Both pauses rest on Sleep, one ppoll over the stop signal, the program's two outputs and, for
 * Pause alone, the rack's changes. Each sleep notes a stop, which then stays set, and collects the
 * program's output.
 */
#include "Pacer.h"

#include <poll.h>

#include <algorithm>

namespace scenario {

namespace {

// Splits a wait into whole seconds and the rest: 1.5 s gives {1, 500000000}.
timespec TimespecOf(std::chrono::nanoseconds wait)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
}

} // namespace

bool Pacer::Pause(Clock::time_point until)
{
    Sleep(std::min(until, Clock::now() + kLookPeriod), true);
    changes_.Take();
    return !stopped_;
}

bool Pacer::PauseUntil(Clock::time_point until)
{
    // Output from the program ends a sleep early, hence the loop.
    while (!stopped_ && Clock::now() < until)
        Sleep(until, false);
    return !stopped_;
}

void Pacer::Sleep(Clock::time_point until, bool watchRack)
{
    // ppoll refuses a negative timeout, so a time already past becomes 0, which still checks the
    // descriptors once.
    auto wait = std::max(std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now()),
                         std::chrono::nanoseconds(0));
    // Entries left at -1 are skipped by ppoll and report no events.
    pollfd fds[4] = {{stopFd_, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
    if (program_ != nullptr) {
        fds[1].fd = program_->OutFd();
        fds[2].fd = program_->ErrFd();
    }
    if (watchRack)
        fds[3].fd = changes_.Fd();
    timespec timeout = TimespecOf(wait);
    ::ppoll(fds, 4, &timeout, nullptr);
    if ((fds[0].revents & POLLIN) != 0)
        stopped_ = true;
    if (program_ != nullptr)
        program_->Collect();
}

} // namespace scenario
