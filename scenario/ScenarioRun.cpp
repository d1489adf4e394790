/*
 * Runs the cases of the given scenarios one after another and gathers their results. RunScenarios
 * claims the declared slots, then builds the report, the rack keeper and the pacer that RunCase
 * works with. The pacer carries the stop: once it says stopped, the remaining cases are recorded
 * as not run instead of being started. Each result goes to the report as its case ends, and the
 * collected list feeds the closing report and the JUnit file.
 */
#include "ScenarioRun.h"

#include "CaseRunner.h"
#include "LeftBehind.h"
#include "RunReport.h"

#include "Die.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace scenario {

namespace {

std::size_t CaseCount(const std::vector<Scenario>& scenarios)
{
    std::size_t count = 0;
    for (const Scenario& scenario : scenarios)
        count += scenario.cases.size();
    return count;
}

CaseResult NotRun(const Case& testCase)
{
    CaseResult result;
    result.name = testCase.name;
    result.line = testCase.line;
    result.verdict = Verdict::NotRun;
    result.message = "case \"" + testCase.name + "\": not run, the run was interrupted";
    return result;
}

// Every slot the files declare, once each.
std::vector<int> DeclaredSlots(const std::vector<Scenario>& scenarios)
{
    std::vector<int> slots;
    for (const Scenario& scenario : scenarios) {
        for (const RackSlot& rackSlot : scenario.rack) {
            // Racks of slots 3, 1 and 1, 2 come out as 1, 2, 3.
            if (std::find(slots.begin(), slots.end(), rackSlot.slot) == slots.end())
                slots.push_back(rackSlot.slot);
        }
    }
    std::sort(slots.begin(), slots.end());
    return slots;
}

// Reads errno as the failed claim left it, so it must be called before anything else can change
// it. Only for EAGAIN is held used to name the other run.
std::string ClaimProblem(const backplane::ClaimedSlot& held)
{
    if (errno != EAGAIN)
        return std::string("the slots cannot be claimed: ") + std::strerror(errno);
    return "slot " + std::to_string(held.slot) + " is in use by another zelsim run, pid " + std::to_string(held.pid);
}

void Warn(const CaseResult& result)
{
    for (const std::string& warning : result.warnings)
        tool::Report("case \"%s\": %s", result.name.c_str(), warning.c_str());
}

} // namespace

RunOutcome RunScenarios(const std::vector<Scenario>& scenarios, const RunOptions& options,
                        const backplane::Backplane& backplane, int stopFd)
{
    backplane::ClaimedSlot held;
    std::optional<backplane::RunClaim> claim =
        backplane.ClaimSlotsForRun(DeclaredSlots(scenarios), static_cast<std::uint32_t>(::getpid()), held);
    if (!claim)
        return RunOutcome{false, false, ClaimProblem(held), ""};
    AdoptOrphans();
    std::unique_ptr<RunReport> report =
        options.tap ? MakeTapReport(stdout, CaseCount(scenarios)) : MakePlainReport(stdout);
    RackKeeper rack(backplane);
    Pacer pacer(backplane, stopFd);
    CaseEnvironment environment{
        backplane, rack, pacer, options.keepRack, options.diagrams, [&report](const StepRecord& step) {
            report->StepDone(step);
        }};
    RunOutcome outcome;
    outcome.allPassed = true;
    std::vector<FileResult> files;
    for (const Scenario& scenario : scenarios) {
        // This reference lasts only until the next emplace_back, which may move the elements, so
        // each scenario takes a new one.
        FileResult& file = files.emplace_back(FileResult{&scenario, {}, 0, std::chrono::system_clock::now()});
        if (!pacer.Stopped())
            report->FileStarted(scenario);
        for (const Case& testCase : scenario.cases) {
            // Asked before each case, so that a stopped run still has one result for every case.
            if (pacer.Stopped()) {
                file.cases.push_back(NotRun(testCase));
                continue;
            }
            report->CaseStarted(testCase);
            file.cases.push_back(RunCase(environment, scenario, testCase));
            file.seconds += file.cases.back().seconds;
            report->CaseDone(scenario, file.cases.back());
            Warn(file.cases.back());
            outcome.allPassed = outcome.allPassed && file.cases.back().verdict == Verdict::Passed;
        }
    }
    outcome.interrupted = pacer.Stopped();
    // An interrupted run has not passed, even when every case that ended did.
    outcome.allPassed = outcome.allPassed && !outcome.interrupted;
    report->RunDone(files, outcome.interrupted);
    // Written for an interrupted run too. A failed write is told in junitProblem and leaves
    // allPassed as it was.
    if (options.junit) {
        if (std::optional<std::string> problem = options.junit->Write(JunitXml(files)))
            outcome.junitProblem = *problem;
    }
    return outcome;
}

} // namespace scenario
