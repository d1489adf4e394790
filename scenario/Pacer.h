#pragma once

// The runner's pause between two looks at the rack and the program: cut
// short by a change of the rack (the backplane's notice of changes), by the
// program's output, which it reads as it comes, and by a stop signal, and
// at most kLookPeriod long, for what the notice does not announce.

#include "ChangeRelay.h"
#include "ProgramUnderTest.h"

#include "Backplane.h"

#include <chrono>

namespace scenario {

using Clock = std::chrono::steady_clock;

// How long an expectation goes at most without a look when nothing woke
// it: a bridge that died without a word leaves its slot unreadable, and no
// change is announced for it.
inline constexpr std::chrono::microseconds kLookPeriod{200};

class Pacer {
public:
    // stopFd becomes readable, and stays so, once SIGINT or SIGTERM came;
    // -1 for none. Made after the stop signals are blocked, so that its
    // thread keeps them blocked too.
    Pacer(const backplane::Backplane& backplane, int stopFd) : changes_(backplane), stopFd_(stopFd) {}

    // The program whose output to read meanwhile, or nullptr.
    void Watch(ProgramUnderTest* program) { program_ = program; }

    // Waits until `until`, a change of the rack or one look period, whichever
    // comes first; false once a stop came. A look after it sees every change
    // made before it returned.
    bool Pause(Clock::time_point until);
    // Pauses until `until`, whatever the rack does; false once a stop came.
    bool PauseUntil(Clock::time_point until);

    bool Stopped() const { return stopped_; }

private:
    // Sleeps until `until`, the program's output or a stop signal, and a
    // change of the rack when watchRack; reads what the program wrote.
    void Sleep(Clock::time_point until, bool watchRack);

    ChangeRelay changes_;
    int stopFd_;
    ProgramUnderTest* program_ = nullptr;
    bool stopped_ = false;
};

} // namespace scenario
