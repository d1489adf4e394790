#include "Pacer.h"

#include <poll.h>

#include <algorithm>

namespace scenario {

bool Pacer::Pause(Clock::time_point until)
{
    auto wait = std::clamp(std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now()),
                           std::chrono::nanoseconds(0), std::chrono::nanoseconds(kLookPeriod));
    pollfd fds[3] = {{stopFd_, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
    if (program_ != nullptr) {
        fds[1].fd = program_->OutFd();
        fds[2].fd = program_->ErrFd();
    }
    timespec timeout{0, static_cast<long>(wait.count())};
    ::ppoll(fds, 3, &timeout, nullptr);
    if ((fds[0].revents & POLLIN) != 0)
        stopped_ = true;
    if (program_ != nullptr)
        program_->Collect();
    return !stopped_;
}

bool Pacer::PauseUntil(Clock::time_point until)
{
    while (Clock::now() < until) {
        if (!Pause(until))
            return false;
    }
    return !stopped_;
}

} // namespace scenario
