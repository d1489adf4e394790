// zelsim run as a CI job runs it: the built zelsim on real scenario files,
// against pumpctl (a control program on the real libzelsdk), on a temporary
// backplane. The reports are read by real consumers: the JUnit XML by
// Python's xml.etree against what the schema requires, the TAP by prove
// and by Python and PyYAML.

#include "Rig.h"
#include "ScopedEnv.h"
#include "TempBackplane.h"
#include "TracedChanges.h"
#include "Within.h"
#include "ZelsimProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <concepts>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string ScenarioFile(const char* name)
{
    return std::string(SCENARIO_DIR) + "/" + name;
}

// Returns the whole file as one string, or an empty string if it cannot be opened; the caller's
// search for a pattern then fails and reports it.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// For the helper programs that read the reports, as opposed to zelsim itself, which the tests
// start through RunZelsim.
ProcessResult RunToEnd(const std::vector<std::string>& argv)
{
    TestProcess process(argv);
    return process.Finish(20s);
}

// The lines of text that match the pattern whole.
std::size_t CountLines(const std::string& text, const std::string& pattern)
{
    // getline drops the newline, so a pattern must not contain one, and it has to account for
    // leading blanks and for everything up to the end of the line.
    std::istringstream lines(text);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);)
        count += std::regex_match(line, std::regex(pattern)) ? 1 : 0;
    return count;
}

// What the plain report says of a failed case: its FAIL line and the lines
// after it, up to the next case.
std::string FailureOf(const std::string& out, const std::string& caseName)
{
    // An empty result means the case has no FAIL line; each later search in it then fails and
    // prints the empty text.
    std::size_t start = out.find("  FAIL case \"" + caseName + "\"");
    if (start == std::string::npos)
        return "";
    // Searching from start skips the headings of earlier cases. The last case has no heading after
    // it, so its part runs to the end of the report, summary included.
    std::size_t end = out.find("\n  case ", start);
    return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A table's row, as GoogleTest prints it and names its test: by its name.
template <typename Row>
requires std::convertible_to<decltype(Row::name), const char*>
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

template <typename Row>
std::string RowName(const ::testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

// Everything a slot holds, the module's own faults, the wires and the open
// fault, as one text to compare.
std::string RackText(backplane::SimulatorSide sim)
{
    std::ostringstream text;
    for (int slot = 1; slot <= backplane::kSlotCount; ++slot) {
        backplane::SlotSnapshot s = sim.Snapshot(slot);
        const backplane::ModuleFaults& f = s.moduleFaults;
        text << "slot " << slot << ": present=" << s.config.present << " " << s.config.diChannels << "/"
             << s.config.doChannels << " loopback=" << s.config.loopback << " faults=" << s.config.faults << std::hex
             << " di=" << s.levels.diWord << " do=" << s.levels.doWord << " di_high=" << s.highLatches.diWord
             << " di_low=" << s.lowLatches.diWord << " do_high=" << s.highLatches.doWord
             << " do_low=" << s.lowLatches.doWord << " stuck=" << f.stuck.diHigh << "," << f.stuck.diLow << ","
             << f.stuck.doHigh << "," << f.stuck.doLow << " watchdog=" << backplane::WatchdogStateName(f.watchdog)
             << std::dec << "," << f.watchdogTimeoutMs << std::hex << "," << f.watchdogSafe
             << " powered_off=" << f.poweredOff << " power_on=" << f.powerOnWord << std::dec << "\n";
    }
    for (const backplane::Wire& wire : sim.Wires())
        text << "wire " << backplane::WireText(wire) << "\n";
    text << "open fault=" << sim.OpenFaulted() << "\n";
    return text.str();
}

class ScenarioRun : public ::testing::Test {
protected:
    void SetUp() override { backplane.Sim(); }

    ZelsimResult Run(std::vector<std::string> args)
    {
        // args is taken by value, so the subcommand goes into this call's own copy and callers
        // list only options and files.
        args.insert(args.begin(), "run");
        return RunZelsim(args);
    }

    std::string ReportPath(const char* name) const { return backplane.Directory() + "/" + name; }

    std::string WrittenTap(const std::string& tapText)
    {
        std::string tap = ReportPath("report.tap");
        std::ofstream(tap) << tapText;
        return tap;
    }

    // What prove makes of a TAP report.
    ProcessResult Proved(const std::string& tapText)
    {
        return RunToEnd({"/usr/bin/prove", "--exec", "/bin/cat", WrittenTap(tapText)});
    }

    // check_tap.py's lines for a TAP report.
    std::string CheckedTap(const std::string& tapText)
    {
        ProcessResult checked = RunToEnd({"/usr/bin/python3", CHECK_TAP, WrittenTap(tapText)});
        EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
        return checked.out;
    }

    // check_junit.py's lines for the report.
    std::string CheckedJunit(const std::string& path)
    {
        // A problem in the report is recorded with EXPECT, since ASSERT cannot be used in a
        // function that returns a value. The output is returned in either case, so the caller's
        // own checks still run on it.
        ProcessResult checked = RunToEnd({"/usr/bin/python3", CHECK_JUNIT, path});
        EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
        return checked.out;
    }

    TempBackplane backplane;
    // The directory of the built pumpctl comes first, so it wins over another program of that
    // name, and the rest of PATH stays usable. PATH must be set in the environment, because getenv
    // returns null otherwise. This member has to stay above the next one, which reads its
    // characters while it is being constructed.
    std::string path = std::string(PUMPCTL_DIR) + ":" + std::getenv("PATH");
    ScopedEnv pathWithPumpctl{"PATH", path.c_str()};
};

TEST_F(ScenarioRun, PassingFileRunsEveryStepAndExitsZero)
{
    std::string junit = ReportPath("passing.xml");
    ZelsimResult result = Run({"--junit", junit, ScenarioFile("pump_passing.toml")});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    // The count covers the steps of all four cases together, each ending in "ok" with an optional
    // detail after a comma. Adding or removing a step in pump_passing.toml means changing 31 here.
    EXPECT_EQ(CountLines(result.out, R"(    step \d+ .*: ok(, .*)?)"), 31u) << result.out;
    EXPECT_NE(result.out.find("\n4 cases: 4 passed, 0 failed\n"), std::string::npos) << result.out;

    std::string checked = CheckedJunit(junit);
    // The same run seen through the other report: totals and the number of passed cases must agree
    // with the plain text.
    EXPECT_NE(checked.find("suite pump interlock: tests=4 failures=0 errors=0\n"), std::string::npos) << checked;
    EXPECT_EQ(CountLines(checked, "case .*: passed: "), 4u) << checked;
}

// One failing case of pump_failing.toml. Both strings end up inside a regular expression, so
// special characters in them need escaping. The test below picks rows 2 and 3 by position, so new
// rows belong after those.
struct FailureRow {
    const char* caseName;
    const char* message; // a pattern for what follows 'case "NAME", '
};

// A glitch is two writes a microsecond apart: a look that falls between
// them (the program preempted there) sees it too, and says so. A hold that
// is broken by its first look (a loaded machine kept the runner from
// looking sooner) says what it got without how long it held.
const FailureRow kFailures[] = {
    {"input 5 does not start the pump", R"(step 2: slot 1 do & 0x1: expected 0x1, got 0x0 after 100 ms)"},
    {"a glitch between looks latches",
     R"(step 2: slot 1 do & 0x1: expected 0x0 for 2000 ms, (but channels 0x1 changed and came back \(their edges latched\)|got 0x1) after [0-9.]+ ms)"},
    {"a glitch on a latched output shows in the trace",
     R"(step 5: slot 1 do & 0x1: expected 0x0 for 2000 ms, (but pid \d+ wrote 0x1 with zel_WriteDO|got 0x1) after [0-9.]+ ms)"},
    {"a read fault ends the program",
     R"(step 2: program: expected running(, got exited with code 3| for 2000 ms, got exited with code 3 after [0-9.]+ ms))"},
    {"the exit code is 3, not 4", R"(step 3: program: expected exited with code 4, got exited with code 3)"},
    {"nothing starts, nothing is said", R"(step 1: output: expected "pump on", got no such text after 100 ms)"},
    {"a rise latches no fall", R"(step 2: slot 1 di_low: expected 0x1, got 0x0)"},
    {"a clear fault refuses the clear",
     R"(step 2: slot 1: the latches cannot be cleared: the call is faulted on the slot)"},
    {"set_di sets the whole word", R"(step 2: slot 1 di: expected 0x10, got 0x30)"},
    {"a pulse latches its rise", R"(step 2: slot 1 di_high: expected 0x0, got 0x10)"},
    {"the pump's start latches a rise", R"(step 3: slot 1 do_high & 0x1: expected 0x0, got 0x1)"},
    {"the pump's start latches no fall", R"(step 3: slot 1 do_low & 0x1: expected 0x1, got 0x0)"},
    {"a write fault refuses another program's write",
     R"(step 2: slot 1: the outputs cannot be written: the call is faulted on the slot)"},
};

TEST_F(ScenarioRun, FailingFileSaysWhyEachCaseFailedAndWhatTheProgramDid)
{
    std::string junit = ReportPath("failing.xml");
    ZelsimResult result = Run({"--junit", junit, ScenarioFile("pump_failing.toml")});
    // Cases that fail give exit code 1; code 2 is kept for scenario files that are refused.
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("\n13 cases: 0 passed, 13 failed\n"), std::string::npos) << result.out;
    std::string checked = CheckedJunit(junit);
    EXPECT_NE(checked.find("suite pump misbehaviour: tests=13 failures=13 errors=0\n"), std::string::npos) << checked;
    // Each message must appear exactly once in the plain report and once in the JUnit report, with
    // the same wording. The pattern has to match the whole line, so nothing may follow the message
    // either.
    for (const FailureRow& row : kFailures) {
        SCOPED_TRACE(row.caseName);
        std::string message = "case \"" + std::string(row.caseName) + "\", " + row.message;
        EXPECT_EQ(CountLines(result.out, "  FAIL " + message), 1u) << result.out;
        EXPECT_EQ(CountLines(checked, "case " + std::string(row.caseName) + ": failure: " + message), 1u) << checked;
    }

    // The glitch the trace shows: the program's two writes, and its output.
    // A write wakes the runner before it is recorded, so a look that saw the
    // pump on, between the two, may report before either is in the trace.
    std::string glitch = FailureOf(result.out, kFailures[2].caseName);
    // Only a failure reported as changed and changed back promises both writes in the trace. If
    // the look caught the output on, the report may have been made before they were recorded, and
    // the two checks are skipped.
    if (glitch.find(", got 0x1") == std::string::npos) {
        // do_total=1 is how pumpctl writes output 1 and leaves the others alone; result=1 says
        // that the library accepted the write.
        EXPECT_NE(glitch.find("zel_WriteDO slot=1 do_total=1 do_word=0x1 result=1\n"), std::string::npos) << glitch;
        EXPECT_NE(glitch.find("zel_WriteDO slot=1 do_total=1 do_word=0x0 result=1\n"), std::string::npos) << glitch;
    }
    // The program's state and its first line of output are expected whichever way the glitch was
    // seen.
    EXPECT_NE(glitch.find("program running\n"), std::string::npos) << glitch;
    EXPECT_NE(glitch.find("ready (pid "), std::string::npos) << glitch;
    // A program that ended: its failed read and what it said on stderr.
    std::string ended = FailureOf(result.out, kFailures[3].caseName);
    // result=0 is the faulted read, with 16 and 16 as pumpctl's default channel counts. pumpctl
    // answers it with a line on stderr and exit code 3, and all three traces must reach the
    // report.
    EXPECT_NE(ended.find("zel_ReadDIO slot=1 di_total=16 do_total=16 result=0"), std::string::npos) << ended;
    EXPECT_NE(ended.find("program exited with code 3\n"), std::string::npos) << ended;
    EXPECT_NE(ended.find("pumpctl: read failed on slot 1"), std::string::npos) << ended;
}

TEST_F(ScenarioRun, TapReportIsReadByProve)
{
    struct Row {
        const char* file;
        int proveExit;
        const char* summary;
    };
    for (Row row : {Row{"pump_passing.toml", 0, "Tests=4"}, Row{"pump_failing.toml", 1, "Tests=13"}}) {
        SCOPED_TRACE(row.file);
        ZelsimResult result = Run({"--tap", ScenarioFile(row.file)});
        ASSERT_EQ(result.exitCode, row.proveExit) << result.err;
        ProcessResult prove = Proved(result.out);
        EXPECT_EQ(prove.exitCode, row.proveExit) << prove.out << prove.err;
        EXPECT_NE(prove.out.find(row.summary), std::string::npos) << prove.out;
        if (row.proveExit != 0) {
            EXPECT_NE(prove.out.find("Failed tests:  1-13"), std::string::npos) << prove.out;
        }
        CheckedTap(result.out);
    }
}

// Python reads a carriage return as the end of a line, and PyYAML reads a
// block's quotes as YAML does: a case name with both stays on its test
// point and in its message.
TEST_F(ScenarioRun, TapReportIsReadByPythonAndPyYaml)
{
    std::string file = ReportPath("names.toml");
    std::ofstream(file) << "[rack]\nslot.1 = { di_channels = 16, do_channels = 16 }\n[[case]]\n"
                        << R"(name = "it's ''quoted'',\rreturned")"
                        << "\nsteps = [ { expect = { slot = 1, do = 1 } } ]\n";
    ZelsimResult result = Run({"--tap", file});
    ASSERT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_EQ(CheckedTap(result.out),
              "not ok 1 - names: it's ''quoted'', returned\n"
              "  message: case \"it's ''quoted'', returned\", step 1: slot 1 do: expected 0x1, got 0x0\n");
}

// Failing cases whose names end as a TODO directive would, with and without
// the backslashes that escape it: each must stay a failure for prove.
TEST_F(ScenarioRun, TapCaseNamesCannotTurnAFailureIntoATodo)
{
    std::string file = ReportPath("todo.toml");
    std::ofstream out(file);
    out << "[rack]\nslot.1 = { di_channels = 16, do_channels = 16 }\n";
    for (const char* name : {R"(fails # TODO)", R"(fails\# TODO)", R"(fails\\# TODO)"})
        out << "[[case]]\nname = '" << name << "'\nsteps = [ { expect = { slot = 1, do = 1 } } ]\n";
    out.close();
    ZelsimResult result = Run({"--tap", file});
    ASSERT_EQ(result.exitCode, 1) << result.out << result.err;
    ProcessResult prove = Proved(result.out);
    EXPECT_EQ(prove.exitCode, 1) << result.out << prove.out;
    EXPECT_NE(prove.out.find("Failed tests:  1-3"), std::string::npos) << result.out << prove.out;
}

TEST_F(ScenarioRun, RackIsPutBackAfterEachCaseUnlessKept)
{
    backplane::SimulatorSide sim = backplane.Sim();
    // A slot 1 with levels, latches of both kinds and a fault of its own.
    sim.SetInputs(1, 0x3);
    sim.SetInputs(1, 0x1);
    ASSERT_TRUE(backplane.Modules().WriteOutputs(1, 16, 0x5));
    ASSERT_TRUE(backplane.Modules().WriteOutputs(1, 16, 0x4));
    sim.SetFault(1, backplane::FaultCall::Write, true);
    sim.SetOpenFault(true);
    std::string before = RackText(sim);

    ZelsimResult result = Run({ScenarioFile("pump_passing.toml")});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(RackText(sim), before);

    result = Run({"--keep-rack", ScenarioFile("pump_passing.toml")});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(sim.Config(2).diChannels, 8) << "slot 2 as the file sets it up";
    EXPECT_FALSE(sim.OpenFaulted());
}

// One way for a program to start or fail to start, with the exit code and the line that the run
// must give.
struct ProgramRow {
    const char* name;
    const char* program; // the [program] table's keys
    int exitCode;
    const char* said; // a line of the plain report
};

class ProgramStart : public ScenarioRun, public ::testing::WithParamInterface<ProgramRow> {};

// A case whose program cannot start or never gets ready cannot run: an
// error in the report, no step run, exit 1.
TEST_P(ProgramStart, DecidesWhenTheStepsBegin)
{
    std::string file = ReportPath("program.toml");
    // The row's keys land between [program] and [[case]], so they belong to the program table. The
    // single step passes only while the program is running, which ties the case's result to the
    // start. The file is closed at the end of the statement, before zelsim reads it.
    std::ofstream(file) << "[rack]\nslot.1 = { di_channels = 16, do_channels = 16 }\n[program]\n"
                        << GetParam().program
                        << "\n[[case]]\nname = \"runs\"\nsteps = [ { expect = { program = \"running\" } } ]\n";
    std::string junit = ReportPath("program.xml");
    ZelsimResult result = Run({"--junit", junit, file});
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.out << result.err;
    EXPECT_EQ(CountLines(result.out, GetParam().said), 1u) << result.out;
    if (GetParam().exitCode != 0) {
        // A case that could not run counts as an error in JUnit terms, not as a failure, which is
        // for checks that gave the wrong answer.
        EXPECT_EQ(CountLines(CheckedJunit(junit), "case runs: error: .*"), 1u);
        EXPECT_EQ(result.out.find("step 1"), std::string::npos) << "no step ran";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramStart,
    ::testing::Values(ProgramRow{"ReadyText", "command = [\"pumpctl\"]\nready = \"ready\"", 0,
                                 "    step 1 expect program running: ok.*"},
                      ProgramRow{"ReadyAfterATime", "command = [\"pumpctl\"]\nready_ms = 50", 0,
                                 "    step 1 expect program running: ok.*"},
                      ProgramRow{"NotFound", "command = [\"no-such-program\", \"1\"]", 1,
                                 R"(  ERROR case "runs": cannot run no-such-program: No such file or directory)"},
                      ProgramRow{
                          "NeverReady", "command = [\"pumpctl\"]\nready = \"never said\"\ntimeout_ms = 200", 1,
                          R"(  ERROR case "runs": program did not print "never said" within 200 ms \(running\))"}),
    RowName<ProgramRow>);

// A NUL would cut the word where it becomes an argument: pumpctl would run
// in place of the program the file names.
TEST_F(ScenarioRun, NulInACommandWordIsRefused)
{
    std::string file = ReportPath("nul.toml");
    std::ofstream(file) << "[program]\ncommand = [\"pumpctl\\u0000-not-this\"]\n[[case]]\nname = \"runs\"\n"
                        << "steps = [ { expect = { program = \"running\" } } ]\n";
    ZelsimResult result = Run({file});
    EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "zelsim: " + file + ":2: command must not hold NUL (\\u0000)\n");
}

TEST_F(ScenarioRun, UnusableBackplaneExitsOneAndRunsNothing)
{
    std::string file = ReportPath("others.backplane");
    // The content is no backplane either, but the expected message names the permissions, so those
    // must be reported first.
    std::ofstream(file) << "not a backplane";
    ::chmod(file.c_str(), 0666);
    // Points zelsim at this file for the rest of the test instead of the fixture's backplane. It
    // is declared inside the test, so it is destroyed before the fixture's members.
    ScopedEnv elsewhere{"ZELSDK_BACKPLANE", file.c_str()};
    ZelsimResult result = Run({ScenarioFile("pump_passing.toml")});
    // An unusable backplane gives 1, unlike a refused scenario file, which gives 2; stdout stays
    // empty because no case begins.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "zelsim: backplane " + file + " is writable by others\n");
}

struct NotXmlRow {
    const char* name;
    const char* bytes; // as printf(1) writes them
    int replacements = 1;
};

class NotXmlCharacter : public ScenarioRun, public ::testing::WithParamInterface<NotXmlRow> {};

// What a program writes, and a case's name, may hold what XML 1.0 has no
// character for: the report stays well-formed, each such sequence (and
// each byte that begins none) shown as one U+FFFD, and the characters it
// has as they are.
TEST_P(NotXmlCharacter, IsReplacedVisiblyInTheJunitReport)
{
    std::string file = ReportPath("characters.toml");
    std::ofstream(file) << "[program]\ncommand = [\"printf\", 'before" << GetParam().bytes
                        << "after']\nready = \"after\"\n[[case]]\nname = \"case \\uFFFF, kept \\u00e9\\U0001F600\"\n"
                        << "steps = [ { expect = { program = \"exited\", within_ms = 5000 } } ]\n";
    std::string junit = ReportPath("characters.xml");
    ZelsimResult result = Run({"--junit", junit, file});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    CheckedJunit(junit);
    std::string report = ReadFile(junit);
    std::string replaced;
    for (int at = 0; at < GetParam().replacements; ++at)
        replaced += "\uFFFD";
    EXPECT_NE(report.find("before" + replaced + "after"), std::string::npos) << report;
    EXPECT_NE(report.find("<testcase name=\"case \uFFFD, kept \u00e9\U0001F600\""), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, NotXmlCharacter,
    ::testing::Values(NotXmlRow{"NoncharacterFFFF", R"(\xef\xbf\xbf)"},
                      NotXmlRow{"NoncharacterFFFE", R"(\xef\xbf\xbe)"}, NotXmlRow{"Surrogate", R"(\xed\xa0\x80)"},
                      NotXmlRow{"OverlongTwoBytes", R"(\xc0\xaf)"}, NotXmlRow{"OverlongThreeBytes", R"(\xe0\x80\xaf)"},
                      NotXmlRow{"OverlongFourBytes", R"(\xf0\x80\x80\xaf)"},
                      NotXmlRow{"AboveU10FFFF", R"(\xf4\x90\x80\x80)"}, NotXmlRow{"LeadOfNoSequence", R"(\xf8)"},
                      NotXmlRow{"CutShort", R"(\xe2\x82)"}, NotXmlRow{"LeadWithoutContinuation", R"(\xc3)"},
                      // Were 0xfc a lead, these would be U+104000.
                      NotXmlRow{"NoLeadBeforeContinuations", R"(\xfc\x84\x80\x80)", 4},
                      NotXmlRow{"StrayContinuation", R"(\x80)"}, NotXmlRow{"ControlCharacter", R"(\x01)"}),
    RowName<NotXmlRow>);

// The parameter is the number of the signal that stops the run.
class StoppedRun : public ScenarioRun, public ::testing::WithParamInterface<int> {};

TEST_P(StoppedRun, EndsTheProgramPutsTheRackBackAndSaysInterrupted)
{
    std::string junit = ReportPath("stopped.xml");
    ZelsimProcess run({"run", "--junit", junit, ScenarioFile("waits.toml")});
    // The signal may be sent only once the first step is done. Earlier, the program might not have
    // started or slot 3 might not be set up, and there would be nothing to end or put back. From
    // here on the run sits in a wait of 60000 ms, long enough for the signal to land inside it.
    ASSERT_TRUE(run.WaitForOutput("step 1 set_di slot 3 word 0x5: ok", 10s));
    ZelsimResult result = run.Stop(GetParam());
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("step 2 wait 60000 ms: interrupted\n"), std::string::npos) << result.out;
    // The file has two cases: the one under way counts as interrupted, the one after it as not
    // run.
    EXPECT_NE(result.out.find("1 interrupted, 1 not run (interrupted)\n"), std::string::npos) << result.out;
    EXPECT_FALSE(backplane.Sim().Config(3).present) << "slot 3 empty again, as in the default rack";

    std::string checked = CheckedJunit(junit);
    // In JUnit terms the interrupted case is an error and the one never begun is skipped, so a
    // reader of the report does not take either for a pass.
    EXPECT_EQ(CountLines(checked, R"(case sets an input and waits: error: .*interrupted)"), 1u) << checked;
    EXPECT_EQ(CountLines(checked, R"(case never begun: skipped: .*)"), 1u) << checked;
    std::smatch pid;
    // The match refers to characters of this string, so it has to be a named variable that lives
    // as long as pid is used; a temporary would be gone by then.
    std::string report = ReadFile(junit);
    // pumpctl's own greeting, kept in the report, is where the test learns its process id.
    ASSERT_TRUE(std::regex_search(report, pid, std::regex(R"(ready \(pid (\d+)\))"))) << report;
    // Signal 0 delivers nothing and only asks whether the process exists. ESRCH below is the
    // answer for no such process; another error, such as EPERM, would mean that it still exists. A
    // child that ended but was not waited for would count as existing too, so this also shows that
    // zelsim collected it.
    EXPECT_EQ(::kill(std::stoi(pid[1]), 0), -1) << "pumpctl still runs";
    EXPECT_EQ(errno, ESRCH);
}

// Both signals must lead to the same orderly end; the name generator replaces the bare signal
// numbers in the test names.
INSTANTIATE_TEST_SUITE_P(Signals, StoppedRun, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

struct ReportPathRow {
    const char* name;
    // The --junit path, made beside the scenario file in its folder.
    std::string (*make)(const std::string& folder, const std::string& scenario);
    const char* problem; // what follows "--junit PATH: "
};

class RefusedReportPath : public ScenarioRun, public ::testing::WithParamInterface<ReportPathRow> {};

// A report path that would overwrite a file of the run, or that cannot be
// written, is bad input: found before the first case, so that nothing runs
// for a report that would be lost.
TEST_P(RefusedReportPath, ExitsTwoAndRunsNothing)
{
    std::string file = ReportPath("scenario.toml");
    std::string text = ReadFile(ScenarioFile("pump_passing.toml"));
    std::ofstream(file) << text;
    std::string junit = GetParam().make(backplane.Directory(), file);
    std::string bytes = backplane.FileBytes();
    ZelsimResult result = Run({"--junit", junit, ScenarioFile("pump_passing.toml"), file});
    EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "zelsim: run: --junit " + junit + ": " + GetParam().problem + "\n");
    EXPECT_EQ(ReadFile(file), text);
    EXPECT_EQ(backplane.FileBytes(), bytes);
}

// A link to the scenario file, made by link(2) or symlink(2).
template <int (*makeLink)(const char*, const char*)>
std::string LinkTo(const std::string& folder, const std::string& scenario)
{
    std::string link = folder + "/link.xml";
    EXPECT_EQ(makeLink(scenario.c_str(), link.c_str()), 0) << std::strerror(errno);
    return link;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RefusedReportPath,
    ::testing::Values(
        ReportPathRow{"TheScenarioFile", [](const std::string&, const std::string& scenario) { return scenario; },
                      "is one of the scenario files"},
        ReportPathRow{"TheScenarioFileByAnotherName",
                      [](const std::string& folder, const std::string&) { return folder + "/./scenario.toml"; },
                      "is one of the scenario files"},
        ReportPathRow{"AHardLinkToIt", LinkTo<::link>, "is one of the scenario files"},
        ReportPathRow{"ASymbolicLinkToIt", LinkTo<::symlink>, "is one of the scenario files"},
        ReportPathRow{"TheBackplaneFile",
                      [](const std::string& folder, const std::string&) { return folder + "/backplane"; },
                      "is the backplane file"},
        ReportPathRow{"InAMissingFolder",
                      [](const std::string& folder, const std::string&) { return folder + "/missing/report.xml"; },
                      "cannot be written: No such file or directory"},
        ReportPathRow{"AFolder", [](const std::string& folder, const std::string&) { return folder; },
                      "cannot be written: Is a directory"}),
    RowName<ReportPathRow>);

// A file with one step, at line 9, on a rack of a plain, a looped and a
// bridged slot and the rack's line 5 (its wires); what follows the case
// after it.
std::string FileWithStep(const std::string& step, const std::string& after, const std::string& rackWires)
{
    return "[rack]\n"
           "slot.1 = { di_channels = 16, do_channels = 16 }\n"
           "slot.2 = { di_channels = 8, do_channels = 8, loopback = true }\n"
           "slot.4 = { di_channels = 8, do_channels = 8, bridged = true }\n" +
           rackWires +
           "\n"
           "[[case]]\n"
           "name = \"one step\"\n"
           "steps = [\n" +
           step + "\n]\n" + after;
}

struct RefusedRow {
    const char* name;
    const char* step;
    const char* error;          // what follows "FILE:"
    const char* after = "";     // what the file holds after the case
    const char* rackWires = ""; // the rack's wires, from line 5
};

class RefusedFile : public ScenarioRun, public ::testing::WithParamInterface<RefusedRow> {};

TEST_P(RefusedFile, ExitsTwoWithFileAndLineAndRunsNothing)
{
    std::string file = ReportPath("refused.toml");
    std::ofstream(file) << FileWithStep(GetParam().step, GetParam().after, GetParam().rackWires);
    std::string bytes = backplane.FileBytes();
    ZelsimResult result = Run({ScenarioFile("pump_passing.toml"), file});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("zelsim: " + file + ":" + GetParam().error, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(backplane.FileBytes(), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, RefusedFile,
    ::testing::Values(
        RefusedRow{"TomlSyntax", "{ set_di = { slot = 1 word = 1 } }", "9: "},
        RefusedRow{"UnknownKey", "{ set_di = { slot = 1, word = 1, colour = 2 } }",
                   "9: set_di: unknown key 'colour'\n"},
        RefusedRow{"MisspeltKey", "{ set_di = { slt = 1, word = 1 } }",
                   "9: set_di: unknown key 'slt' (did you mean 'slot'?)\n"},
        RefusedRow{"TwoActions", "{ set_di = { slot = 1, word = 1 }, wait_ms = 1 }",
                   "9: a step has one action, not 2\n"},
        RefusedRow{"NoAction", "{ }", "9: a step needs an action\n"},
        RefusedRow{"UnknownStep", "{ jump = 1 }", "9: unknown step jump "},
        RefusedRow{"NoSteps", "", "8: [[case]]: steps must be a list of steps, at least one\n"},
        RefusedRow{"SlotOutsideTheRack", "{ set_di = { slot = 8, word = 1 } }", "9: set_di: slot 8 is not 1 to 7\n"},
        RefusedRow{"SlotNotDeclared", "{ write_do = { slot = 3, word = 1 } }",
                   "9: write_do: slot 3 is not in [rack]\n"},
        RefusedRow{"WordWiderThanTheModule", "{ set_di = { slot = 2, word = \"0x100\" } }",
                   "9: set_di: word 0x100 is wider than slot 2's 8 inputs\n"},
        RefusedRow{"LoopedInputs", "{ pulse_di = { slot = 2, channel = 3 } }",
                   "9: pulse_di: channels 0x4 sets inputs of slot 2 that follow its outputs in loopback (0xff)\n"},
        RefusedRow{"MaskOutsideTheModule", "{ expect = { slot = 1, do = 1, mask = \"0x10000\" } }",
                   "9: expect: mask 0x10000 is wider than slot 1's 16 outputs\n"},
        RefusedRow{"NegativeTime", "{ expect = { slot = 1, do = 1, within_ms = -5 } }",
                   "9: expect: within_ms -5 is not 0 to 600000\n"},
        RefusedRow{"AbsurdWait", "{ wait_ms = 100000000 }", "9: wait_ms must be an integer 0 to 600000\n"},
        RefusedRow{"NegativeWait", "{ wait_ms = -1 }", "9: wait_ms must be an integer 0 to 600000\n"},
        RefusedRow{"TwoCasesOfOneName", "{ wait_ms = 1 }", "11: a second case named \"one step\"\n",
                   "[[case]]\nname = \"one step\"\nsteps = [ { wait_ms = 1 } ]\n"},
        // An exit lasts: it cannot be held, only waited for.
        RefusedRow{"HoldOfTheProgramsExit", "{ expect = { program = \"exited\", for_ms = 100 } }",
                   "9: expect: for_ms applies to slot words and program = \"running\" only\n",
                   "[program]\ncommand = [\"pumpctl\"]\n"},
        RefusedRow{"InputsOfABridgedSlot", "{ set_di = { slot = 4, word = 1 } }",
                   "9: set_di: slot 4 is bridged: its inputs are the device's\n"},
        RefusedRow{"TwoChecks", "{ expect = { slot = 1, do = 1, di = 1 } }",
                   "9: expect: checks one thing, not di and do\n"},
        RefusedRow{"ProgramWithoutProgram", "{ expect = { program = \"running\" } }",
                   "9: expect: checks program, but the file has no [program]\n"},
        RefusedRow{"WordWithoutHexPrefix", "{ write_do = { slot = 1, word = \"12ab\" } }",
                   "9: write_do: word must be an integer or a string of up to 32 bits, decimal or \"0x\" hex\n"},
        RefusedRow{"HexWordWiderThan32Bits", "{ write_do = { slot = 1, word = \"0x100000000\" } }",
                   "9: write_do: word must be an integer or a string of up to 32 bits, decimal or \"0x\" hex\n"},
        RefusedRow{"IntegerWordWiderThan32Bits", "{ write_do = { slot = 1, word = 4294967296 } }",
                   "9: write_do: word 4294967296 does not fit in 32 bits\n"},
        // Typed as everywhere else: decimal, or hex with any leading zeros.
        RefusedRow{"DecimalWordWiderThanTheModule", "{ set_di = { slot = 2, word = \"256\" } }",
                   "9: set_di: word 0x100 is wider than slot 2's 8 inputs\n"},
        RefusedRow{"HexWordWithLeadingZerosWiderThanTheModule", "{ set_di = { slot = 2, word = \"0x000000100\" } }",
                   "9: set_di: word 0x100 is wider than slot 2's 8 inputs\n"}),
    RowName<RefusedRow>);

constexpr const char* kWaitStep = "{ wait_ms = 1 }";

// The steps of wires and module faults, and the rack's wires: each key
// checked as zelsim checks its arguments, on the rack the file declares.
INSTANTIATE_TEST_SUITE_P(
    RigErrors, RefusedFile,
    ::testing::Values(
        RefusedRow{"WireOfRangesOfDifferentWidths", R"({ wire = { from = "1:DO1-8", to = "1:DI9-12" } })",
                   "9: wire: from has 8 channels and to 4\n"},
        RefusedRow{"WirePastTheModulesOutputs", R"({ wire = { from = "1:DO15-17", to = "1:DI1-3" } })",
                   "9: wire: slot 1 has 16 outputs\n"},
        RefusedRow{"WirePastTheModulesInputs", R"({ wire = { from = "1:DO1-3", to = "1:DI15-17" } })",
                   "9: wire: slot 1 has 16 inputs\n"},
        RefusedRow{"WireFromAnInput", R"({ wire = { from = "1:DI1", to = "1:DI2" } })",
                   "9: wire: from \"1:DI1\" is not \"SLOT:DOfirst-last\"\n"},
        RefusedRow{"WireWithoutItsSource", R"({ wire = { to = "1:DI1" } })", "9: wire: missing from\n"},
        RefusedRow{"WireMisspeltInverted", R"({ wire = { from = "1:DO1", to = "1:DI1", invert = true } })",
                   "9: wire: unknown key 'invert' (did you mean 'inverted'?)\n"},
        RefusedRow{"WireIntoLoopedInputs", R"({ wire = { from = "1:DO1-2", to = "2:DI7-8" } })",
                   "9: wire: to \"2:DI7-8\" drives inputs of slot 2 that follow its outputs in loopback (0xff)\n"},
        RefusedRow{"WireFromABridgedSlot", R"({ wire = { from = "4:DO1", to = "1:DI1" } })",
                   "9: wire: slot 4 is bridged: a real module has its own faults and wires\n"},
        RefusedRow{"UnwirePastTheModule", R"({ unwire = { to = "2:DI8-9" } })", "9: unwire: slot 2 has 8 inputs\n"},
        RefusedRow{"UnwireOfASlot", R"({ unwire = { slot = 1, to = "1:DI1" } })", "9: unwire: unknown key 'slot'\n"},
        RefusedRow{"StuckChannelPastTheModule", R"({ stuck = { slot = 1, channel = "DI17", level = "high" } })",
                   "9: stuck: slot 1 has 16 inputs\n"},
        RefusedRow{"StuckRange", R"({ stuck = { slot = 1, channel = "DO2-3", level = "low" } })",
                   "9: stuck: channel \"DO2-3\" is not \"DI<n>\" or \"DO<n>\"\n"},
        RefusedRow{"StuckLevelNotAWord", R"({ stuck = { slot = 1, channel = "DO2", level = "on" } })",
                   "9: stuck: level \"on\" is not \"high\", \"low\" or \"off\"\n"},
        RefusedRow{"StuckWithoutLevel", R"({ stuck = { slot = 1, channel = "DO2" } })", "9: stuck: missing level\n"},
        RefusedRow{"StuckOnABridgedSlot", R"({ stuck = { slot = 4, channel = "DO1", level = "low" } })",
                   "9: stuck: slot 4 is bridged: a real module has its own faults and wires\n"},
        RefusedRow{"PowerCycleMisspeltOffTime", R"({ power_cycle = { slot = 1, of_ms = 5 } })",
                   "9: power_cycle: unknown key 'of_ms' (did you mean 'off_ms'?)\n"},
        RefusedRow{"PowerCycleOffTooLong", R"({ power_cycle = { slot = 1, off_ms = 600001 } })",
                   "9: power_cycle: off_ms 600001 is not 0 to 600000\n"},
        RefusedRow{"WatchdogWithoutTimeout", R"({ watchdog = { slot = 1, safe = 1 } })",
                   "9: watchdog: missing timeout_ms\n"},
        RefusedRow{"WatchdogSafeWiderThanTheModule",
                   R"({ watchdog = { slot = 1, timeout_ms = 100, safe = "0x10000" } })",
                   "9: watchdog: safe 0x10000 is wider than slot 1's 16 outputs\n"},
        RefusedRow{"WatchdogOnABridgedSlot", R"({ watchdog = { slot = 4, timeout_ms = 100 } })",
                   "9: watchdog: slot 4 is bridged: a real module has its own faults and wires\n"},
        RefusedRow{"RackWireOfRangesOfDifferentWidths", kWaitStep, "5: [rack] wire: from has 2 channels and to 3\n", "",
                   R"(wires = [ { from = "1:DO1-2", to = "1:DI5-7" } ])"},
        // The line of the wire itself, in a list over several lines.
        RefusedRow{"RackWirePastTheModule", kWaitStep, "7: [rack] wire: slot 1 has 16 inputs\n", "",
                   "wires = [\n  { from = \"1:DO1\", to = \"1:DI1\" },\n  { from = \"1:DO2\", to = \"1:DI17\" },\n]"},
        RefusedRow{"RackWireWithoutItsInputs", kWaitStep, "5: [rack] wire: missing to\n", "",
                   R"(wires = [ { from = "1:DO1" } ])"},
        RefusedRow{"RackWireUnknownKey", kWaitStep, "5: [rack] wire: unknown key 'colour'\n", "",
                   R"(wires = [ { from = "1:DO1", to = "1:DI1", colour = 1 } ])"},
        RefusedRow{"RackWireIntoLoopedInputs", kWaitStep,
                   "5: [rack] wire: to \"2:DI1\" drives inputs of slot 2 that follow its outputs in loopback (0xff)\n",
                   "", R"(wires = [ { from = "1:DO1", to = "2:DI1" } ])"},
        RefusedRow{"RackWireIntoABridgedSlot", kWaitStep,
                   "5: [rack] wire: slot 4 is bridged: a real module has its own faults and wires\n", "",
                   R"(wires = [ { from = "1:DO1", to = "4:DI1" } ])"},
        RefusedRow{"RackWiresNotAList", kWaitStep, "5: [rack]: wires must be a list of { from = ..., to = ... }\n", "",
                   R"(wires = { from = "1:DO1", to = "1:DI1" })"}),
    RowName<RefusedRow>);

// A file whose program runs the command (its words, as TOML strings) and
// prints "ready" once it is, with the cases given.
std::string ProgramFile(const std::string& rack, const std::string& command, const std::string& cases)
{
    return "[rack]\n" + rack + "\n[program]\ncommand = [" + command + "]\nready = \"ready\"\n" + cases;
}

// A file whose program is scriptctl doing the script (its arguments after
// the slot, as TOML strings), with the cases given.
std::string ScriptedFile(const std::string& rack, const std::string& script, const std::string& cases)
{
    return ProgramFile(rack, "\"scriptctl\", " + script, cases);
}

std::string CaseOf(const std::string& name, const std::string& steps)
{
    return "[[case]]\nname = \"" + name + "\"\nsteps = [\n" + steps + "\n]\n";
}

// A rack of a 16/16 and an 8/8 module, for the steps of wires and faults.
constexpr const char* kRiggedRack = "[rack]\nslot.1 = { di_channels = 16, do_channels = 16 }\n"
                                    "slot.3 = { di_channels = 8, do_channels = 8 }\n";

struct AcceptedStep {
    const char* step;
    const char* said; // the step as the plain report names it
};

// Each key of the steps of wires and module faults as the runner reads it:
// the report names each step so, and --keep-rack leaves what they made.
TEST_F(ScenarioRun, RigStepsDoWhatTheirKeysSay)
{
    const AcceptedStep steps[] = {
        {R"({ wire = { from = "1:DO3", to = "3:DI5" } })", "wire 1:DO3 3:DI5"},
        {R"({ wire = { from = "1:DO1-2", to = "3:DI1-2", inverted = true } })", "wire 1:DO1-2 3:DI1-2 inverted"},
        {R"({ wire = { from = "3:DO8", to = "3:DI8", inverted = false } })", "wire 3:DO8 3:DI8"},
        {R"({ unwire = { to = "3:DI1-2" } })", "unwire slot 3 inputs 0x3"},
        {R"({ stuck = { slot = 1, channel = "DO16", level = "high" } })", "stuck slot 1 DO16 high"},
        {R"({ stuck = { slot = 1, channel = "DO16", level = "off" } })", "stuck slot 1 DO16 off"},
        {R"({ stuck = { slot = 3, channel = "DI1", level = "low" } })", "stuck slot 3 DI1 low"},
        {R"({ stuck = { slot = 3, channel = "DO2", level = "high" } })", "stuck slot 3 DO2 high"},
        {R"({ power_cycle = { slot = 3 } })", "power_cycle slot 3 off 0 ms"},
        {R"({ power_cycle = { slot = 1, off_ms = 20 } })", "power_cycle slot 1 off 20 ms"},
        {R"({ watchdog = { slot = 1, timeout_ms = 600000, safe = "0xffff" } })",
         "watchdog slot 1 600000 ms safe 0xffff"},
        {R"({ watchdog = { slot = 3, timeout_ms = 100, safe = 255 } })", "watchdog slot 3 100 ms safe 0xff"},
        {R"({ watchdog = { slot = 3, timeout_ms = 0 } })", "watchdog slot 3 off"},
    };
    std::string list;
    for (const AcceptedStep& step : steps)
        list += std::string(step.step) + ",\n";
    std::string file = ReportPath("rigged.toml");
    std::ofstream(file) << kRiggedRack + CaseOf("rigs", list);
    ZelsimResult result = Run({"--keep-rack", file});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    for (std::size_t at = 0; at < std::size(steps); ++at) {
        std::string line = "    step " + std::to_string(at + 1) + " " + steps[at].said + ": ok";
        EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
    }

    backplane::SimulatorSide sim = backplane.Sim();
    EXPECT_EQ(sim.Wires(),
              (std::vector<backplane::Wire>{{.fromSlot = 1, .fromFirst = 3, .toSlot = 3, .toFirst = 5, .width = 1},
                                            {.fromSlot = 3, .fromFirst = 8, .toSlot = 3, .toFirst = 8, .width = 1}}));
    backplane::ModuleFaults one = sim.Snapshot(1).moduleFaults;
    EXPECT_EQ(one.stuck, backplane::StuckChannels{});
    EXPECT_EQ(one.watchdog, backplane::WatchdogState::Armed);
    EXPECT_EQ(one.watchdogTimeoutMs, 600000u);
    EXPECT_EQ(one.watchdogSafe, 0xffffu);
    backplane::ModuleFaults three = sim.Snapshot(3).moduleFaults;
    EXPECT_EQ(three.stuck, (backplane::StuckChannels{.diLow = 0x1, .doHigh = 0x2}));
    EXPECT_EQ(three.watchdog, backplane::WatchdogState::Off);
}

// What a case rigs ends with it: the next case finds the rack as the file
// declares it, [rack]'s wire included, and after the run the rack is as it
// stood, with its own wire and faults.
TEST_F(ScenarioRun, ACasesWiresAndFaultsEndWithIt)
{
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"insert", "3", "8", "8", "--power-on", "0x3"},
                                               {"wire", "3:DO1-2", "1:DI15-16"},
                                               {"stuck", "1", "DI1", "high"},
                                               {"watchdog", "3", "--timeout-ms", "600000", "--safe", "0x1"}}) {
        ZelsimResult made = RunZelsim(command);
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    std::string before = RackText(backplane.Sim());
    std::string file = ReportPath("rigged.toml");
    // Outputs 9-12 of slot 1 drive inputs 5-8 of slot 3 in every case.
    std::ofstream(file) << std::string(kRiggedRack) + R"(wires = [ { from = "1:DO9-12", to = "3:DI5-8" } ]
)" + CaseOf("rigs everything", R"({ expect = { slot = 1, di = 0 } },
{ wire = { from = "1:DO1-4", to = "3:DI1-4", inverted = true } },
{ unwire = { to = "3:DI5-8" } },
{ stuck = { slot = 1, channel = "DO5", level = "high" } },
{ stuck = { slot = 3, channel = "DI8", level = "low" } },
{ expect = { slot = 3, di = "0xf" } },
{ watchdog = { slot = 1, timeout_ms = 50, safe = "0xff" } },
{ expect = { slot = 1, do = "0xff", within_ms = 5000 } },
{ power_cycle = { slot = 3, off_ms = 600000 } },)") +
                               CaseOf("finds the rack as declared", R"({ write_do = { slot = 1, word = "0xf00" } },
{ expect = { slot = 3, di = "0xf0" } },
{ expect = { slot = 1, do = "0xf00", for_ms = 200 } },)");
    ZelsimResult result = Run({file});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("\n2 cases: 2 passed, 0 failed\n"), std::string::npos) << result.out;
    EXPECT_EQ(RackText(backplane.Sim()), before);
}

struct RefusedRigRow {
    const char* name;
    const char* steps;
    const char* said; // what follows 'FAIL case "rigs", '
};

class RefusedRigStep : public ScenarioRun, public ::testing::WithParamInterface<RefusedRigRow> {};

// A change the rack refuses fails its step, naming why, as zelsim would.
TEST_P(RefusedRigStep, FailsTheCaseNamingWhy)
{
    std::string file = ReportPath("refused.toml");
    std::ofstream(file) << kRiggedRack + CaseOf("rigs", GetParam().steps);
    ZelsimResult result = Run({file});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    std::string line = "  FAIL case \"rigs\", " + std::string(GetParam().said) + "\n";
    EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Clashes, RefusedRigStep,
    ::testing::Values(RefusedRigRow{"UnwireCuttingThroughAWire", R"({ wire = { from = "1:DO1-4", to = "3:DI1-4" } },
{ unwire = { to = "3:DI1-2" } },)",
                                    "step 2: slot 3: inputs 0x3 cut through 1:DO1-4 3:DI1-4; unwire all of 3:DI1-4"},
                      RefusedRigRow{"UnwireOfNoWire", R"({ unwire = { to = "3:DI1" } },)",
                                    "step 1: slot 3: no wire drives inputs 0x1"},
                      RefusedRigRow{"WireIntoADrivenInput", R"({ wire = { from = "1:DO1", to = "3:DI1" } },
{ wire = { from = "1:DO2", to = "3:DI1" } },)",
                                    "step 2: wire 1:DO2 3:DI1 refused: 3:DI1 is already driven by 1:DO1 3:DI1"}),
    RowName<RefusedRigRow>);

struct GlitchRow {
    const char* name;
    const char* after; // what scriptctl does after the glitch
    const char* but;   // a pattern for how the hold was broken
};

class InputGlitch : public ScenarioRun, public ::testing::WithParamInterface<GlitchRow> {};

// Input 1 follows output 1 in loopback: scriptctl turns it on, which meets
// the expectation and latches its rise, and 50 ms into the hold drops it
// and raises it again in two writes a microsecond apart. A look that falls
// between them sees the input low.
TEST_P(InputGlitch, FailsTheHoldOfTheInput)
{
    std::string file = ReportPath("glitch.toml");
    std::ofstream(file) << ScriptedFile("slot.2 = { di_channels = 16, do_channels = 8, loopback = true }",
                                        R"("2", "wait-di=0x100", "do=0x1", "sleep=50", "do=0x0", "do=0x1")" +
                                            std::string(GetParam().after),
                                        CaseOf("holds", R"({ set_di = { slot = 2, word = "0x100" } },
{ expect = { slot = 2, di = "0x1", mask = "0x1", within_ms = 1000, for_ms = 1000 } },)"));
    ZelsimResult result = Run({file});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_EQ(CountLines(result.out, R"(  FAIL case "holds", step 2: slot 2 di & 0x1: expected 0x1 for 1000 ms, ()" +
                                         std::string(GetParam().but) + R"(|got 0x0) after [0-9.]+ ms)"),
              1u)
        << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Holds, InputGlitch,
    ::testing::Values(
        // Its fall is latched, though its rise was latched before the hold.
        GlitchRow{"LatchedBeforeTheHold", "", R"(but channels 0x1 changed and came back \(their edges latched\))"},
        // The program clears the latches at once: its write is in the trace.
        GlitchRow{
            "ClearedByTheProgram", R"(, "clear")",
            R"(but pid \d+ wrote 0x0 with zel_WriteDO|but channels 0x1 changed and came back \(their edges latched\))"}),
    RowName<GlitchRow>);

struct LateRow {
    const char* name;
    const char* writeAfterMs; // after scriptctl sees input 1
    const char* expect;       // the keys of step 2's expect, besides within_ms = 100
    int exitCode;
    const char* said; // a line of the plain report
};

// Whether the process is asleep in ppoll, as the runner is between two
// looks.
bool Pausing(pid_t pid)
{
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return syscall >> number && number == SYS_ppoll;
}

class LateLook : public ScenarioRun, public ::testing::WithParamInterface<LateRow> {
protected:
    // The runner stopped in step 2's first pause, after its first look,
    // until scriptctl's second write, 300 ms after its first: step 2 ends on
    // a look long past its deadline.
    ZelsimResult RunStoppedInStep2(const std::string& file)
    {
        ZelsimProcess run({"run", file});
        EXPECT_TRUE(run.WaitForOutput("step 1 set_di slot 1 word 0x1: ok", 10s));
        EXPECT_TRUE(Within(10s, [&] { return Pausing(run.Pid()); }));
        ::kill(run.Pid(), SIGSTOP);
        EXPECT_TRUE(Within(10s, [&] { return backplane.Sim().Snapshot(1).levels.doWord == 0x3; }));
        ::kill(run.Pid(), SIGCONT);
        return run.Finish();
    }
};

// Only a record of the change can tell whether it came in time.
TEST_P(LateLook, IsJudgedByTheRecordOfTheChange)
{
    std::string file = ReportPath("late.toml");
    std::ofstream(file) << ScriptedFile("slot.1 = { di_channels = 16, do_channels = 16 }",
                                        R"("1", "wait-di=0x1", "sleep=)" + std::string(GetParam().writeAfterMs) +
                                            R"(", "do=0x1", "sleep=300", "do=0x3")",
                                        CaseOf("late", R"({ set_di = { slot = 1, word = "0x1" } },
{ expect = { slot = 1, )" + std::string(GetParam().expect) +
                                                           ", within_ms = 100 } },"));
    ZelsimResult result = RunStoppedInStep2(file);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.out << result.err;
    EXPECT_EQ(CountLines(result.out, GetParam().said), 1u) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Looks, LateLook,
    ::testing::Values(
        LateRow{
            "WriteInTime", "50", R"(do = "0x1", mask = "0x1")", 0,
            R"(    step 2 expect slot 1 do & 0x1 = 0x1 within 100 ms: ok, met after [5-9][0-9]\.[0-9] ms by pid \d+'s zel_WriteDO \(the runner looked late, after [0-9.]+ ms\))"},
        LateRow{
            "WriteTooLate", "150", R"(do = "0x1", mask = "0x1")", 1,
            R"(  FAIL case "late", step 2: slot 1 do & 0x1: expected 0x1 within 100 ms, met after 1[5-9][0-9]\.[0-9] ms by pid \d+'s zel_WriteDO \(the runner looked late, after [0-9.]+ ms\))"},
        LateRow{
            "NoRecordOfTheChange", "50", R"(do_high = "0x1", mask = "0x1")", 1,
            R"(  FAIL case "late", step 2: slot 1 do_high & 0x1: expected 0x1 within 100 ms, and a look found it, but the latches' changes are not in the call trace to tell when it came \(the runner looked late, after [0-9.]+ ms\))"}),
    RowName<LateRow>);

// scriptctl, once input 1 is on, leaves a child behind in a session of its
// own that ignores SIGTERM and turns output 1 on and off every 5 ms.
TEST_F(ScenarioRun, ProgramLeftBehindIsKilledAndFailsItsCase)
{
    std::string file = ReportPath("left.toml");
    std::ofstream(file) << ScriptedFile(
        "slot.1 = { di_channels = 16, do_channels = 16 }",
        R"("1", "wait-di=0x1", "detach", "do=0x1", "sleep=5", "do=0x0", "sleep=5", "repeat")",
        CaseOf("leaves a writer behind", R"({ set_di = { slot = 1, word = "0x1" } },
{ expect = { slot = 1, do = "0x1", mask = "0x1", within_ms = 1000 } },)") +
            CaseOf("sees none of its writes", R"({ expect = { slot = 1, do = "0x0", mask = "0x1", for_ms = 100 } },)"));
    std::string junit = ReportPath("left.xml");
    ZelsimResult result = Run({"--junit", junit, file});
    std::smatch pid;
    std::string report = ReadFile(junit);
    ASSERT_TRUE(std::regex_search(report, pid, std::regex(R"(detached \(pid (\d+)\))"))) << report;
    bool ended = ::kill(std::stoi(pid[1]), 0) != 0;
    if (!ended)
        ::kill(std::stoi(pid[1]), SIGKILL);
    EXPECT_TRUE(ended) << "the child outlived the run";
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_EQ(CountLines(result.out, R"(  FAIL case "leaves a writer behind": pid )" + pid[1].str() +
                                         ", started by the program, outlived it in a process group of its own, "
                                         "and was killed"),
              1u)
        << result.out;
    EXPECT_NE(result.out.find("\n2 cases: 1 passed, 1 failed\n"), std::string::npos) << result.out;
}

// Slot 1 of the default rack is not the file's: scriptctl writes it anyway.
TEST_F(ScenarioRun, WriteOutsideTheRackFailsTheCaseAndIsPutBack)
{
    std::string before = RackText(backplane.Sim());
    std::string file = ReportPath("stray.toml");
    std::ofstream(file) << ScriptedFile("slot.3 = { di_channels = 4, do_channels = 4 }", R"("1", "do=0x1")",
                                        CaseOf("strays", R"({ expect = { program = "running", for_ms = 50 } },)"));
    ZelsimResult result = Run({file});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_EQ(
        CountLines(result.out,
                   R"(  FAIL case "strays": slot 1 is not in \[rack\], and pid \d+ wrote 0x1 to it with zel_WriteDO)"),
        1u)
        << result.out;
    EXPECT_EQ(RackText(backplane.Sim()), before);
}

struct ProgramCaseRow {
    const char* name;
    const char* command; // the program's words, as TOML strings
    const char* steps;
    int exitCode;
    const char* said; // a line of the plain report
};

class ProgramCase : public ScenarioRun, public ::testing::WithParamInterface<ProgramCaseRow> {};

// A case ends as its steps say: in the times they give, on the slot and
// the stream they name, seen through the faults they inject for the
// program, and with the program's whole group, not the program alone.
TEST_P(ProgramCase, EndsAsItsStepsSay)
{
    std::string file = ReportPath("case.toml");
    std::ofstream(file) << ProgramFile(
        "slot.1 = { di_channels = 16, do_channels = 16 }\nslot.2 = { di_channels = 16, do_channels = 16 }",
        GetParam().command, CaseOf("steps", GetParam().steps));
    ZelsimResult result = Run({file});
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.out << result.err;
    EXPECT_EQ(CountLines(result.out, GetParam().said), 1u) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ProgramCase,
    ::testing::Values(
        // Output 1 comes on long after the deadline.
        ProgramCaseRow{"WithinEndsAtItsDeadline", R"("scriptctl", "1", "wait-di=0x1", "sleep=2000", "do=0x1")",
                       R"({ set_di = { slot = 1, word = "0x1" } },
{ expect = { slot = 1, do = "0x1", mask = "0x1", within_ms = 500 } },)",
                       1, R"(  FAIL case "steps", step 2: slot 1 do & 0x1: expected 0x1, got 0x0 after 500 ms)"},
        // Output 1 goes off halfway through the hold.
        ProgramCaseRow{
            "ForHoldsToItsEnd", R"("scriptctl", "1", "wait-di=0x1", "do=0x1", "sleep=1000", "do=0x0")",
            R"({ set_di = { slot = 1, word = "0x1" } },
{ expect = { slot = 1, do = "0x1", mask = "0x1", within_ms = 1000, for_ms = 2000 } },)",
            1,
            R"(  FAIL case "steps", step 2: slot 1 do & 0x1: expected 0x1 for 2000 ms, (got 0x0|but pid \d+ wrote 0x0 with zel_WriteDO) after [0-9.]+ ms)"},
        // The program blinks the outputs of slot 2 throughout.
        ProgramCaseRow{"HoldIsOfItsSlotAlone",
                       R"("scriptctl", "2", "do=0x1", "sleep=5", "do=0x0", "sleep=5", "repeat")",
                       R"({ expect = { slot = 1, do = "0x0", for_ms = 300 } },)", 0,
                       R"(    step 1 expect slot 1 do = 0x0 for 300 ms: ok, .*)"},
        ProgramCaseRow{"OutputOnTheStreamNamed", R"("scriptctl", "1")",
                       R"({ expect = { output = "ready", stream = "stderr" } },)", 1,
                       R"(  FAIL case "steps", step 1: output: expected "ready" on stderr, got no such text)"},
        ProgramCaseRow{"FaultForTheProgramLeavesTheRunnerSighted", R"("scriptctl", "1")",
                       R"({ set_di = { slot = 1, word = "0x5" } },
{ fault = { call = "read", slot = 1, on = true } },
{ expect = { slot = 1, di = "0x5" } },)",
                       0, R"(    step 3 expect slot 1 di = 0x5: ok.*)"},
        // Once the program exits, the child it left in its group would turn
        // output 1 on.
        ProgramCaseRow{"GroupEndsWithTheProgram", R"("scriptctl", "1", "wait-di=0x1", "fork", "sleep=300", "do=0x1")",
                       R"({ set_di = { slot = 1, word = "0x1" } },
{ expect = { program = "exited", code = 0, within_ms = 1000 } },
{ expect = { slot = 1, do = "0x0", mask = "0x1", for_ms = 1000 } },)",
                       0, R"(    step 3 expect slot 1 do & 0x1 = 0x0 for 1000 ms: ok.*)"},
        // A launcher that leaves the stop to its worker and says when the
        // worker ended; the case fails at once, for its output to be shown.
        ProgramCaseRow{"StopReachesTheWholeGroup",
                       R"("sh", "-c", "sleep 60 & trap '' TERM; echo ready; wait; echo worker ended")",
                       R"({ expect = { program = "exited" } },)", 1, "    worker ended"}),
    RowName<ProgramCaseRow>);

struct SecondRunRow {
    const char* name;
    const char* rack;
    int exitCode;
    bool refused;
};

class SecondRun : public ScenarioRun, public ::testing::WithParamInterface<SecondRunRow> {};

// waits.toml's run holds slot 3 for a minute.
TEST_P(SecondRun, BeginsOnlyOnSlotsNoOtherRunHolds)
{
    ZelsimProcess first({"run", ScenarioFile("waits.toml")});
    ASSERT_TRUE(first.WaitForOutput("step 1 set_di slot 3 word 0x5: ok", 10s));
    std::string file = ReportPath("second.toml");
    std::ofstream(file) << "[rack]\n"
                        << GetParam().rack << "\n[[case]]\nname = \"second\"\nsteps = [ { wait_ms = 1 } ]\n";
    ZelsimResult second = Run({file});
    EXPECT_EQ(second.exitCode, GetParam().exitCode) << second.out << second.err;
    if (GetParam().refused) {
        EXPECT_EQ(second.err,
                  "zelsim: run: slot 3 is in use by another zelsim run, pid " + std::to_string(first.Pid()) + "\n");
        EXPECT_EQ(second.out, "");
    }
    first.Stop(SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(
    Claims, SecondRun,
    ::testing::Values(SecondRunRow{"OnTheSameSlot", "slot.3 = { di_channels = 4, do_channels = 4 }", 1, true},
                      SecondRunRow{"OnAnotherSlot", "slot.4 = { di_channels = 4, do_channels = 4 }", 0, false}),
    RowName<SecondRunRow>);

// What a run leaves in the trace, as zelsim run's, made by its process:
// the rack set up before the case, each step's change, and the rack put
// back after it (slot 3 was empty).
TEST_F(ScenarioRun, TheTraceShowsTheRunsChangesAsItsOwn)
{
    std::string file = ReportPath("traced.toml");
    std::ofstream(file) << "[rack]\nslot.3 = { di_channels = 4, do_channels = 4 }\n" +
                               CaseOf("changes", R"({ set_di = { slot = 3, word = "0x5" } },
{ pulse_di = { slot = 3, channels = "0x2" } },
{ write_do = { slot = 3, word = "0x1", mask = "0x3" } },
{ clear_latches = { slot = 3 } },
{ fault = { call = "write", slot = 3, on = true } },)");
    ZelsimProcess run({"run", file});
    std::string pid = std::to_string(run.Pid());
    ZelsimResult result = run.Finish();
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

    std::vector<std::string> texts;
    for (const TracedChange& change : TracedChanges()) {
        EXPECT_EQ(change.pid, pid) << change.text;
        texts.push_back(change.text);
    }
    EXPECT_TRUE(HoldsInOrder(texts,
                             {
                                 "event=open_fault source=run on=0",
                                 "event=insert source=run slot=3 di_channels=4 do_channels=4",
                                 "event=fault source=run slot=3 call=write on=0",
                                 "event=loopback source=run slot=3 on=0",
                                 "event=set_di source=run slot=3 di=0x5",
                                 "event=pulse_di source=run slot=3 mask=0x2",
                                 "event=write_do source=run slot=3 channels=0x3 do=0x1",
                                 "event=clear_latches source=run slot=3",
                                 "event=fault source=run slot=3 call=write on=1",
                                 "event=remove source=run slot=3",
                                 "event=fault source=run slot=3 call=write on=0",
                             }))
        << ::testing::PrintToString(texts);
}

} // namespace
