#pragma once

// What a run found, case by case, for the reports.

#include "CaseContext.h"
#include "Scenario.h"

#include <chrono>
#include <string>
#include <vector>

namespace scenario {

struct StepRecord {
    int index = 0; // 1-based, as the reports count steps
    int line = 0;
    std::string text; // StepText
    StepOutcome outcome;
};

enum class Verdict {
    Passed,
    Failed,      // a step failed
    Error,       // the case could not run: the rack could not be set up, the program not started
    Interrupted, // SIGINT or SIGTERM came while it ran
    NotRun,      // a stop came before it began
};

struct CaseResult {
    std::string name;
    int line = 0;
    Verdict verdict = Verdict::NotRun;
    double seconds = 0;
    std::vector<StepRecord> steps; // those that ran
    // For any verdict but Passed: 'case "NAME", step 2: slot 1 do: expected 0x1, got 0x0 after 200 ms'.
    std::string message;
    // The calls and the output that show what the program did.
    std::string details;
    // What the case left that the runner does not put back, for any
    // verdict: "slot 4 is bridged, and the case left its outputs at 0x2 (0x0 before)".
    std::vector<std::string> warnings;
    // The timing diagram's file of a case that failed or could not run, when
    // the run draws them; "" for none.
    std::string diagram;
    std::string out; // the program's whole stdout and stderr
    std::string err;
};

struct FileResult {
    const Scenario* scenario = nullptr;
    std::vector<CaseResult> cases;
    double seconds = 0;
    std::chrono::system_clock::time_point started; // for the JUnit timestamp
};

} // namespace scenario
