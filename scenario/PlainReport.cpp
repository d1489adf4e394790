/*
 * Writes the run to a C stream as indented plain text while it goes on: a heading per scenario
 * file, a line per case and per step, a verdict per case and a tally at the end. The callbacks
 * share nothing but the stream, so the closing tally is counted anew from the results handed to
 * RunDone, not gathered along the way.
 */
#include "RunReport.h"

namespace scenario {

namespace {

// Each line of text, indented.
std::string Indented(const std::string& text, const char* indent)
{
    std::string lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines += indent + text.substr(at, end - at) + "\n";
        // Steps over the newline. A last line without one puts this past the end, which also stops
        // the loop, so "a\nb" and "a\nb\n" both give two lines, and empty text gives none.
        at = end + 1;
    }
    return lines;
}

class PlainReport final : public RunReport {
public:
    explicit PlainReport(std::FILE* out) : out_(out) {}

    void FileStarted(const Scenario& scenario) override
    {
        std::fprintf(out_, "%s (%s)\n", scenario.name.c_str(), scenario.path.c_str());
    }

    void CaseStarted(const Case& testCase) override
    {
        std::fprintf(out_, "  case \"%s\"\n", testCase.name.c_str());
        // Flushed so that the case's name, and the file heading printed before it without a flush,
        // show before its steps do.
        std::fflush(out_);
    }

    void StepDone(const StepRecord& step) override
    {
        const StepOutcome& outcome = step.outcome;
        // Interrupted is looked at first, so a step cut short is not called FAILED even though it
        // did not pass.
        std::string verdict = outcome.interrupted ? "interrupted" : outcome.passed ? "ok" : "FAILED";
        if (!outcome.note.empty())
            verdict += ", " + outcome.note;
        std::fprintf(out_, "    step %d %s: %s\n", step.index, step.text.c_str(), verdict.c_str());
        std::fflush(out_);
    }

    void CaseDone(const Scenario&, const CaseResult& result) override
    {
        if (result.verdict == Verdict::Passed) {
            std::fprintf(out_, "  passed (%.2f s)\n", result.seconds);
        } else {
            const char* word = result.verdict == Verdict::Interrupted ? "INTERRUPTED"
                               : result.verdict == Verdict::Error     ? "ERROR"
                                                                      : "FAIL";
            std::fprintf(out_, "  %s %s\n%s", word, result.message.c_str(), Indented(result.details, "    ").c_str());
            if (!result.diagram.empty())
                std::fprintf(out_, "    timing diagram: %s\n", result.diagram.c_str());
        }
        std::fflush(out_);
    }

    void RunDone(const std::vector<FileResult>& files, bool interrupted) override
    {
        Tally tally;
        for (const FileResult& file : files) {
            for (const CaseResult& result : file.cases)
                tally.Add(result);
        }
        std::fprintf(out_, "%zu case%s: %zu passed, %zu failed", tally.Total(), tally.Total() == 1 ? "" : "s",
                     tally.passed, tally.failed);
        if (tally.errors > 0)
            std::fprintf(out_, ", %zu could not run", tally.errors);
        if (tally.interrupted > 0)
            std::fprintf(out_, ", %zu interrupted", tally.interrupted);
        if (tally.notRun > 0)
            std::fprintf(out_, ", %zu not run", tally.notRun);
        std::fprintf(out_, "%s\n", interrupted ? " (interrupted)" : "");
        std::fflush(out_);
    }

private:
    // Borrowed: nothing here closes it, so it must stay open for as long as the report is used.
    std::FILE* out_;
};

} // namespace

std::unique_ptr<RunReport> MakePlainReport(std::FILE* out)
{
    return std::make_unique<PlainReport>(out);
}

} // namespace scenario
