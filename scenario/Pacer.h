#pragma once

// The runner's pause between two looks at the rack and the program: at most
// kLookPeriod, so that a change is seen within it, and cut short by a stop
// signal or by the program's output, which it reads as it comes.

#include "ProgramUnderTest.h"

#include <chrono>

namespace scenario {

using Clock = std::chrono::steady_clock;

// How often an expectation looks at the words it checks.
inline constexpr std::chrono::microseconds kLookPeriod{200};

class Pacer {
public:
    // stopFd becomes readable, and stays so, once SIGINT or SIGTERM came.
    explicit Pacer(int stopFd) : stopFd_(stopFd) {}

    // The program whose output to read meanwhile, or nullptr.
    void Watch(ProgramUnderTest* program) { program_ = program; }

    // Waits until `until` or for one look period, whichever comes first;
    // false once a stop came.
    bool Pause(Clock::time_point until);
    // Pauses until `until`; false once a stop came.
    bool PauseUntil(Clock::time_point until);

    bool Stopped() const { return stopped_; }

private:
    int stopFd_;
    ProgramUnderTest* program_ = nullptr;
    bool stopped_ = false;
};

} // namespace scenario
