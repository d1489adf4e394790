#include "RunReport.h"

namespace scenario {

namespace {

// A YAML string in single quotes, where a quote is doubled.
std::string YamlQuoted(const std::string& text)
{
    // For example, it's becomes 'it''s'.
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

// A YAML literal block under a key, its lines indented beyond the key's.
std::string YamlBlock(const std::string& text, const char* indent)
{
    // With an indent of four spaces, "a\nb" and "a\nb\n" give the same block: the bar, then a and
    // b on indented lines of their own.
    std::string block = "|\n";
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        block += indent + text.substr(at, end - at) + "\n";
        // Past the last line this lands beyond the end of the text, which ends the loop.
        at = end + 1;
    }
    return block;
}

// A text on one line: a test point's description or a comment ends at the line's end.
std::string OneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

// A test point's description: on one line, and a '#' escaped, which would
// begin a directive (SKIP, TODO). A backslash is escaped too: left alone,
// one before a '#' would escape the escape, and the directive would stand.
std::string Description(const std::string& text)
{
    std::string description;
    for (char c : OneLine(text)) {
        if (c == '#' || c == '\\')
            description += '\\';
        description += c;
    }
    return description;
}

class TapReport final : public RunReport {
public:
    TapReport(std::FILE* out, std::size_t caseCount) : out_(out)
    {
        // The plan comes before any result, which is why the number of cases must be known at
        // construction.
        std::fprintf(out_, "TAP version 13\n1..%zu\n", caseCount);
        std::fflush(out_);
    }

    void FileStarted(const Scenario& scenario) override
    {
        std::fprintf(out_, "# %s (%s)\n", OneLine(scenario.name).c_str(), scenario.path.c_str());
    }

    void CaseStarted(const Case&) override {}

    void StepDone(const StepRecord& step) override
    {
        const StepOutcome& outcome = step.outcome;
        // Interruption is looked at first, so an interrupted step is never shown as ok or failed.
        std::string verdict = outcome.interrupted ? "interrupted" : outcome.passed ? "ok" : "failed";
        if (!outcome.note.empty())
            verdict += ", " + outcome.note;
        std::fprintf(out_, "# step %d %s: %s\n", step.index, OneLine(step.text).c_str(), verdict.c_str());
        std::fflush(out_);
    }

    void CaseDone(const Scenario& scenario, const CaseResult& result) override
    {
        std::string description = Description(scenario.name + ": " + result.name);
        ++number_;
        if (result.verdict == Verdict::Passed) {
            std::fprintf(out_, "ok %zu - %s\n", number_, description.c_str());
            std::fflush(out_);
            return;
        }
        std::fprintf(out_, "not ok %zu - %s\n", number_, description.c_str());
        std::fprintf(out_, "  ---\n  message: %s\n  severity: %s\n  file: %s\n  line: %d\n",
                     YamlQuoted(OneLine(result.message)).c_str(), result.verdict == Verdict::Failed ? "fail" : "error",
                     YamlQuoted(scenario.path).c_str(), result.line);
        if (!result.details.empty())
            std::fprintf(out_, "  details: %s", YamlBlock(result.details, "    ").c_str());
        if (!result.diagram.empty())
            std::fprintf(out_, "  timing_diagram: %s\n", YamlQuoted(OneLine(result.diagram)).c_str());
        std::fprintf(out_, "  ...\n");
        std::fflush(out_);
    }

    void RunDone(const std::vector<FileResult>&, bool interrupted) override
    {
        // Tells the reader that the run was broken off, as the plan may promise more test points
        // than were printed.
        if (interrupted)
            std::fprintf(out_, "Bail out! interrupted\n");
        std::fflush(out_);
    }

private:
    std::FILE* out_;
    std::size_t number_ = 0;
};

} // namespace

std::unique_ptr<RunReport> MakeTapReport(std::FILE* out, std::size_t caseCount)
{
    return std::make_unique<TapReport>(out, caseCount);
}

} // namespace scenario
