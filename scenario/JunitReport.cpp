/*
 * Writes the results of a run as a JUnit XML file. WriteJunit adds up the totals, then has
 * WriteSuite write each scenario file and WriteCase each case in it, all into one string stream
 * that goes to disk at the end. Names, messages and program output pass through Xml on the way, so
 * that they cannot break the markup.
 */
#include "RunReport.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace scenario {

namespace {

// The length of the UTF-8 sequence at text[at], or 0 when it is not one.
std::size_t Utf8Length(const std::string& text, std::size_t at)
{
    // Unsigned, because a plain char may be negative and would then shift to the wrong value. The
    // lead byte's top bits give the length: 0xC3 >> 5 is 0x6, so two bytes. A continuation byte
    // such as 0xA9 matches no row and gives 0.
    auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = byte < 0x80           ? 1
                         : (byte >> 5) == 0x6  ? 2
                         : (byte >> 4) == 0xe  ? 3
                         : (byte >> 3) == 0x1e ? 4
                                               : 0;
    // A sequence cut off by the end of the text counts as none, which also keeps the loop below
    // within the text.
    if (length == 0 || at + length > text.size())
        return 0;
    for (std::size_t next = 1; next < length; ++next) {
        // Continuation bytes have the top bits 10: 0xA9 >> 6 is 0x2, while '(' (0x28) gives 0.
        if ((static_cast<unsigned char>(text[at + next]) >> 6) != 0x2)
            return 0;
    }
    return length;
}

// Text as XML character data or an attribute value. What a program under
// test wrote may be anything: bytes that are not UTF-8 and control
// characters XML cannot hold become '?'.
std::string Xml(const std::string& text)
{
    std::string xml;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = Utf8Length(text, at);
        if (length > 1) {
            xml += text.substr(at, length);
            at += length;
            continue;
        }
        // Just one byte is used up when the sequence is broken, so what follows is judged afresh:
        // 0xC3 followed by '(' becomes "?(".
        char c = text[at++];
        switch (c) {
        case '&':
            xml += "&amp;";
            break;
        case '<':
            xml += "&lt;";
            break;
        case '>':
            xml += "&gt;";
            break;
        case '"':
            xml += "&quot;";
            break;
        case '\n':
        case '\t':
            xml += c;
            break;
        default:
            // A length of 0 marks a byte that is not UTF-8. A carriage return ends up here too and
            // becomes '?', as it is below 0x20.
            xml += length == 1 && static_cast<unsigned char>(c) >= 0x20 ? c : '?';
        }
    }
    return xml;
}

// Seconds with three decimals: 1.23456 gives "1.235".
std::string Seconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

std::string StepLines(const CaseResult& result)
{
    std::string lines;
    for (const StepRecord& step : result.steps) {
        // Interrupted is asked first, so that a step cut short is not shown as FAILED.
        std::string verdict = step.outcome.interrupted ? "interrupted" : step.outcome.passed ? "ok" : "FAILED";
        if (!step.outcome.note.empty())
            verdict += ", " + step.outcome.note;
        lines += "step " + std::to_string(step.index) + " " + step.text + ": " + verdict + "\n";
    }
    return lines;
}

void WriteCase(std::ostream& xml, const Scenario& scenario, const CaseResult& result)
{
    xml << "    <testcase name=\"" << Xml(result.name) << "\" classname=\"" << Xml(scenario.name) << "\" file=\""
        << Xml(scenario.path) << "\" line=\"" << result.line << "\" time=\"" << Seconds(result.seconds) << "\">\n";
    switch (result.verdict) {
    case Verdict::Passed:
        break;
    case Verdict::Failed:
        xml << "      <failure message=\"" << Xml(result.message) << "\" type=\"expectation\">" << Xml(result.message)
            << "\n"
            << Xml(result.details) << "</failure>\n";
        break;
    // Both are written as an error element and told apart by its type. WriteSuite and WriteJunit
    // add the two counts in their errors attribute to match.
    case Verdict::Error:
    case Verdict::Interrupted:
        xml << "      <error message=\"" << Xml(result.message) << "\" type=\""
            << (result.verdict == Verdict::Error ? "setup" : "interrupted") << "\">" << Xml(result.message) << "\n"
            << Xml(result.details) << "</error>\n";
        break;
    case Verdict::NotRun:
        xml << "      <skipped message=\"" << Xml(result.message) << "\"/>\n";
        break;
    }
    // The step lines come ahead of the program's own stdout within the same element.
    xml << "      <system-out>" << Xml(StepLines(result)) << Xml(result.out) << "</system-out>\n";
    xml << "      <system-err>" << Xml(result.err) << "</system-err>\n";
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
    char name[256] = {};
    // One byte is held back from the zeroed buffer, so the name ends in a null even if it was cut
    // to fit.
    if (::gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    return name;
}

void WriteSuite(std::ostream& xml, const FileResult& file)
{
    Tally tally = TallyOf(file.cases);
    xml << "  <testsuite name=\"" << Xml(file.scenario->name) << "\" file=\"" << Xml(file.scenario->path)
        << "\" tests=\"" << tally.Total() << "\" failures=\"" << tally.failed << "\" errors=\""
        << tally.errors + tally.interrupted << "\" skipped=\"" << tally.notRun << "\" time=\"" << Seconds(file.seconds)
        << "\" timestamp=\"" << Timestamp(file.started) << "\" hostname=\"" << Xml(HostName()) << "\">\n";
    for (const CaseResult& result : file.cases)
        WriteCase(xml, *file.scenario, result);
    xml << "  </testsuite>\n";
}

} // namespace

// Returns nullopt once the file is written, else the path with the reason.
std::optional<std::string> WriteJunit(const std::string& path, const std::vector<FileResult>& files)
{
    // Built in memory, so the file at path is not opened or emptied until the whole report is
    // ready.
    std::ostringstream xml;
    Tally total;
    double seconds = 0;
    for (const FileResult& file : files) {
        // Counted ahead of the writing, because the totals are attributes of the outermost
        // element, which comes before the suites.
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
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out << xml.str();
    // Closing flushes what is still buffered. Done here and not left to the destructor, a failure
    // such as a full disk still reaches the check below.
    if (out)
        out.close();
    if (!out)
        return path + ": cannot be written: " + std::strerror(errno);
    return std::nullopt;
}

} // namespace scenario
