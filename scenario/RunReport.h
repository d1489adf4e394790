#pragma once

// The reports of a run. The plain one and TAP print as the run goes, on
// stdout; JUnit XML is made once the run ends (or is interrupted).

#include "RunResult.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace scenario {

class RunReport {
public:
    virtual ~RunReport() = default;
    virtual void FileStarted(const Scenario& scenario) = 0;
    virtual void CaseStarted(const Case& testCase) = 0;
    virtual void StepDone(const StepRecord& step) = 0;
    virtual void CaseDone(const Scenario& scenario, const CaseResult& result) = 0;
    virtual void RunDone(const std::vector<FileResult>& files, bool interrupted) = 0;
};

// One line per step, the failure with what the program did, a summary.
std::unique_ptr<RunReport> MakePlainReport(std::FILE* out);
// TAP version 13: one test point per case, the steps as comments, a
// failure's message and details as a YAML block.
std::unique_ptr<RunReport> MakeTapReport(std::FILE* out, std::size_t caseCount);

// The JUnit XML of the run.
std::string JunitXml(const std::vector<FileResult>& files);

// The cases of each verdict, for the summaries.
struct Tally {
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t errors = 0;
    std::size_t interrupted = 0;
    std::size_t notRun = 0; // a stop came before they began

    std::size_t Total() const { return passed + failed + errors + interrupted + notRun; }
    void Add(const CaseResult& result);
};

Tally TallyOf(const std::vector<CaseResult>& cases);

} // namespace scenario
