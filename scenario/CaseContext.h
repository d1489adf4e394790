#pragma once

// What a step works with while its case runs, and what it gives back.

#include "Pacer.h"
#include "ProgramUnderTest.h"
#include "Scenario.h"

#include "Backplane.h"

#include <string>

namespace scenario {

struct CaseContext {
    const backplane::Backplane& backplane;
    const Scenario& scenario;
    ProgramUnderTest* program; // nullptr without [program]
    Pacer& pacer;
};

struct StepOutcome {
    bool passed = true;
    bool interrupted = false;
    std::string note;    // how it went, for its line: "met after 3.1 ms"
    std::string failure; // what went wrong: "slot 1 do & 0x1: expected 0x1, got 0x0 after 200 ms"
    int slot = 0;        // the slot it concerns, for the calls shown with a failure; 0 for none
};

StepOutcome Failed(int slot, std::string failure);
StepOutcome Interrupted();

// Why the module side refused, as the end of "cannot be read: ...".
std::string RefusalText(backplane::Refusal refusal);

// Why the admin lock could not be had, from errno: another zelsim kept it
// past its patience, or the lock failed.
std::string AdminLockProblem();

// "3.1 ms", for how long something took.
std::string MillisecondsText(Clock::duration duration);

} // namespace scenario
