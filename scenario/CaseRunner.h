#pragma once

// One case from start to end: the rack set up, the program started and
// ready, the steps in order until one fails, the program stopped, the rack
// put back (unless the run keeps it), and what the program did when a step
// failed, with a timing diagram of the case when the run draws them.

#include "CaseDiagrams.h"
#include "Pacer.h"
#include "RackKeeper.h"
#include "RunResult.h"

#include "Backplane.h"

#include <functional>

namespace scenario {

struct CaseEnvironment {
    const backplane::Backplane& backplane;
    const RackKeeper& rack;
    Pacer& pacer;
    bool keepRack = false;
    // Where a failing case's timing diagram goes, or nullptr for none.
    CaseDiagrams* diagrams = nullptr;
    // Called as each step ends, for the reports that print as they go.
    std::function<void(const StepRecord&)> stepDone;
};

CaseResult RunCase(CaseEnvironment& environment, const Scenario& scenario, const Case& testCase);

} // namespace scenario
