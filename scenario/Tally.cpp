/*
 * Counts verdicts by passing each result to Add, which raises exactly one counter per case.
 */
#include "RunReport.h"

namespace scenario {

void Tally::Add(const CaseResult& result)
{
    // Without a default, compilers can warn when a new verdict has no counter.
    switch (result.verdict) {
    case Verdict::Passed:
        ++passed;
        break;
    case Verdict::Failed:
        ++failed;
        break;
    case Verdict::Error:
        ++errors;
        break;
    case Verdict::Interrupted:
        ++interrupted;
        break;
    case Verdict::NotRun:
        ++notRun;
        break;
    }
}

Tally TallyOf(const std::vector<CaseResult>& cases)
{
    Tally tally;
    for (const CaseResult& result : cases)
        tally.Add(result);
    return tally;
}

} // namespace scenario
