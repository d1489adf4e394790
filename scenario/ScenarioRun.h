#pragma once

// A whole run of `zelsim run`: every case of every file in order, on one
// backplane, reported as it goes (plain or TAP on stdout, warnings on
// stderr) and at the end (JUnit XML), with the rack put back after each case
// unless kept. The run claims the slots its files declare (RunClaim.h)
// before it looks at them, and begins no case when another run holds one. A
// stop signal ends the case under way, the program under test with it, puts
// the rack back and ends the run.

#include "CaseDiagrams.h"
#include "ReportFile.h"
#include "Scenario.h"

#include "Backplane.h"

#include <string>
#include <vector>

namespace scenario {

struct RunOptions {
    bool tap = false;
    bool keepRack = false;
    const ReportFile* junit = nullptr; // given the JUnit XML when the run ends
    CaseDiagrams* diagrams = nullptr;  // given each failing case's timing diagram
};

struct RunOutcome {
    bool allPassed = false;
    bool interrupted = false;
    // Why the run could not begin (another run holds a slot), or "".
    std::string refused;
    // Why the JUnit file could not be written, or "".
    std::string junitProblem;
};

// stopFd becomes readable once SIGINT or SIGTERM came.
RunOutcome RunScenarios(const std::vector<Scenario>& scenarios, const RunOptions& options,
                        const backplane::Backplane& backplane, int stopFd);

} // namespace scenario
