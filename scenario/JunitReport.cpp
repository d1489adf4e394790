/*
 * Turns the results of a run into one JUnit XML text, with a testsuite for each scenario file and
 * a testcase for each case. JunitXml goes over the files twice: first to add up the totals, which
 * the root element needs before its children, then to write the suites. Names, paths, messages and
 * output pass through XmlText on their way in, while numbers and timestamps go in as they are. The
 * text is returned, and nothing is written to disk here.
 */
#include "RunReport.h"
#include "XmlText.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>

namespace scenario {

namespace {

std::string Seconds(double seconds)
{
    char text[32];
    // Rounded to milliseconds: 1.2346 gives "1.235".
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

std::string StepLines(const CaseResult& result)
{
    std::string lines;
    for (const StepRecord& step : result.steps) {
        // interrupted is tested first, because such an outcome has passed false as well and would
        // read as FAILED. A step that was met gives a line ending in "ok, met after 3.1 ms".
        std::string verdict = step.outcome.interrupted ? "interrupted" : step.outcome.passed ? "ok" : "FAILED";
        if (!step.outcome.note.empty())
            verdict += ", " + step.outcome.note;
        lines += "step " + std::to_string(step.index) + " " + step.text + ": " + verdict + "\n";
    }
    return lines;
}

// The failure's line naming the timing diagram, "" for none.
std::string DiagramLine(const CaseResult& result)
{
    return result.diagram.empty() ? "" : "timing diagram: " + result.diagram + "\n";
}

// The diagram as an attachment of the case, in the form Jenkins' JUnit
// attachments take from the case's output: an absolute path.
std::string DiagramAttachment(const CaseResult& result)
{
    if (result.diagram.empty())
        return "";
    std::error_code error;
    // The overload with an error code does not throw; when it fails, the path is used as the run
    // gave it.
    std::filesystem::path path = std::filesystem::absolute(result.diagram, error);
    return "[[ATTACHMENT|" + (error ? result.diagram : path.string()) + "]]\n";
}

void WriteCase(std::ostream& xml, const Scenario& scenario, const CaseResult& result)
{
    xml << "    <testcase name=\"" << XmlText(result.name) << "\" classname=\"" << XmlText(scenario.name)
        << "\" file=\"" << XmlText(scenario.path) << "\" line=\"" << result.line << "\" time=\""
        << Seconds(result.seconds) << "\">\n";
    // A passed case gets no element of its own, and its absence is what marks the pass. Errors and
    // interruptions share the error element and differ in its type.
    switch (result.verdict) {
    case Verdict::Passed:
        break;
    case Verdict::Failed:
        xml << "      <failure message=\"" << XmlText(result.message) << "\" type=\"expectation\">"
            << XmlText(result.message) << "\n"
            << XmlText(result.details) << XmlText(DiagramLine(result)) << "</failure>\n";
        break;
    case Verdict::Error:
    case Verdict::Interrupted:
        xml << "      <error message=\"" << XmlText(result.message) << "\" type=\""
            << (result.verdict == Verdict::Error ? "setup" : "interrupted") << "\">" << XmlText(result.message) << "\n"
            << XmlText(result.details) << XmlText(DiagramLine(result)) << "</error>\n";
        break;
    case Verdict::NotRun:
        xml << "      <skipped message=\"" << XmlText(result.message) << "\"/>\n";
        break;
    }
    // The step lines come before the program's own stdout, and the attachment line closes the
    // element.
    xml << "      <system-out>" << XmlText(StepLines(result)) << XmlText(result.out)
        << XmlText(DiagramAttachment(result)) << "</system-out>\n";
    xml << "      <system-err>" << XmlText(result.err) << "</system-err>\n";
    xml << "    </testcase>\n";
}

// When the file's run began, in UTC, as the schema's timestamp wants it:
// "2026-12-20T15:28:10".
std::string Timestamp(std::chrono::system_clock::time_point when)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return text;
}

std::string HostName()
{
    // The array starts zeroed and its last byte is not offered, so the name ends in a zero even
    // when it is cut, which POSIX leaves open.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    return name;
}

void WriteSuite(std::ostream& xml, const FileResult& file)
{
    // Interrupted cases are added to the errors because WriteCase writes them as error elements,
    // so the counts match the elements: 2 errors and 1 interruption give errors="3".
    Tally tally = TallyOf(file.cases);
    xml << "  <testsuite name=\"" << XmlText(file.scenario->name) << "\" file=\"" << XmlText(file.scenario->path)
        << "\" tests=\"" << tally.Total() << "\" failures=\"" << tally.failed << "\" errors=\""
        << tally.errors + tally.interrupted << "\" skipped=\"" << tally.notRun << "\" time=\"" << Seconds(file.seconds)
        << "\" timestamp=\"" << Timestamp(file.started) << "\" hostname=\"" << XmlText(HostName()) << "\">\n";
    for (const CaseResult& result : file.cases)
        WriteCase(xml, *file.scenario, result);
    xml << "  </testsuite>\n";
}

} // namespace

std::string JunitXml(const std::vector<FileResult>& files)
{
    std::ostringstream xml;
    Tally total;
    // The root's time is the sum of the files' own times, not of their cases'.
    double seconds = 0;
    for (const FileResult& file : files) {
        for (const CaseResult& result : file.cases)
            total.Add(result);
        seconds += file.seconds;
    }
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml << "<testsuites name=\"zelsim run\" tests=\"" << total.Total() << "\" failures=\"" << total.failed
        << "\" errors=\"" << total.errors + total.interrupted << "\" skipped=\"" << total.notRun << "\" time=\""
        << Seconds(seconds) << "\">\n";
    for (const FileResult& file : files)
        WriteSuite(xml, file);
    xml << "</testsuites>\n";
    return xml.str();
}

} // namespace scenario
