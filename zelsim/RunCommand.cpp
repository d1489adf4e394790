/*
 * Runs scenario files against the backplane. The command line becomes run options and a list of
 * files; all files are loaded, the optional report and diagram folder are opened, and the set goes
 * to scenario::RunScenarios with the backplane handle and a stop descriptor. The order of these
 * stages matters: whatever can be refused as bad input is checked before the backplane is opened,
 * so a mistyped option leaves the rack alone. The options hold plain pointers to the report and
 * the diagrams, which Run keeps alive until the scenarios end.
 */
#include "ToolCommon.h"

#include "BackplanePath.h"
#include "Die.h"
#include "ScenarioFile.h"
#include "ScenarioRun.h"
#include "StopSignals.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace zelsim {

namespace {

// junitPath and vcdFolder stay empty unless their option is given. files keeps the order of the
// command line, and a file named twice stays in it twice.
struct Config {
    scenario::RunOptions options;
    std::optional<std::string> junitPath;
    std::optional<std::string> vcdFolder;
    std::vector<std::string> files;
};

// Options and files may come in any order, and a repeated --junit or --vcd replaces the earlier
// value. The argument after either is taken as it stands, so "--junit --tap" names a file called
// --tap and does not turn TAP on.
Config ParseConfig(const Subcommand& self, std::span<char*> args)
{
    Config config;
    for (std::size_t at = 0; at < args.size(); ++at) {
        std::string_view arg(args[at]);
        if (arg == "--tap") {
            config.options.tap = true;
        } else if (arg == "--keep-rack") {
            config.options.keepRack = true;
        } else if (arg == "--junit") {
            // Tested before ++at, which would otherwise read past the end of the span.
            if (at + 1 == args.size())
                tool::DieBadInput("%s: --junit needs FILE", self.name);
            config.junitPath = args[++at];
        } else if (arg == "--vcd") {
            if (at + 1 == args.size())
                tool::DieBadInput("%s: --vcd needs DIR", self.name);
            config.vcdFolder = args[++at];
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" has size 1, fails this test and is kept as a file name.
            tool::DieBadInput("%s: unknown option '%s'", self.name, args[at]);
        } else {
            config.files.emplace_back(arg);
        }
    }
    if (config.files.empty())
        tool::DieBadInput("%s: missing SCENARIO.toml (usage: %s)", self.name, UsageOf(self, self.arguments).c_str());
    return config;
}

// Every file read and checked before anything runs; each bad one is a line
// on stderr.
std::vector<scenario::Scenario> LoadScenarios(const std::vector<std::string>& files)
{
    std::vector<scenario::Scenario> scenarios;
    bool bad = false;
    // The loop goes on after a bad file, so one call reports the problems of all of them. error is
    // new for each file, which keeps one file's message from counting against the next.
    for (const std::string& file : files) {
        std::string error;
        if (std::optional<scenario::Scenario> loaded = scenario::LoadScenario(file, error))
            scenarios.push_back(std::move(*loaded));
        else
            tool::Report("%s", error.c_str());
        bad = bad || !error.empty();
    }
    // One bad file is enough to drop the scenarios of the good ones too.
    if (bad)
        std::exit(tool::kExitBadInput);
    return scenarios;
}

// The report's file opened once every scenario file is read, before the
// backplane is touched: a report that could not be written, or that would
// overwrite a scenario file or the backplane file, is bad input found while
// nothing has run.
std::optional<scenario::ReportFile> OpenJunit(const Config& config)
{
    // An empty result means that no report was asked for; a report that cannot be opened ends the
    // program below and does not come back as empty.
    if (!config.junitPath)
        return std::nullopt;
    std::string problem;
    std::optional<scenario::ReportFile> junit =
        scenario::ReportFile::Open(*config.junitPath, config.files, backplane::BackplanePath(), problem);
    if (!junit)
        tool::DieBadInput("run: --junit %s: %s", config.junitPath->c_str(), problem.c_str());
    return junit;
}

// The folder of the timing diagrams, made now: one that cannot be is bad
// input found while nothing has run.
std::optional<scenario::CaseDiagrams> OpenDiagrams(const Config& config)
{
    if (!config.vcdFolder)
        return std::nullopt;
    std::string problem;
    std::optional<scenario::CaseDiagrams> diagrams =
        scenario::CaseDiagrams::Open(*config.vcdFolder, config.files, backplane::BackplanePath(), problem);
    if (!diagrams)
        tool::DieBadInput("run: --vcd %s: %s", config.vcdFolder->c_str(), problem.c_str());
    return diagrams;
}

int Run(const Subcommand& self, std::span<char*> args)
{
    Config config = ParseConfig(self, args);
    std::vector<scenario::Scenario> scenarios = LoadScenarios(config.files);
    std::optional<scenario::ReportFile> junit = OpenJunit(config);
    // Points into the optional, so junit must stay in place until RunScenarios returns; nullptr
    // stands for no report. The diagrams below follow the same rule.
    config.options.junit = junit ? &*junit : nullptr;
    std::optional<scenario::CaseDiagrams> diagrams = OpenDiagrams(config);
    config.options.diagrams = diagrams ? &*diagrams : nullptr;
    // The first step that can change the rack: the constructor also finishes a reset that was cut
    // short.
    ToolBackplane backplane;
    // Set up before the first case starts, so that RunScenarios can notice a stop signal through
    // the descriptor while cases run.
    tool::StopSignals stop = tool::StopSignals::WatchOrDie();
    scenario::RunOutcome outcome = scenario::RunScenarios(scenarios, config.options, backplane.Handle(), stop.Fd());
    if (!outcome.refused.empty())
        tool::DieFailure("run: %s", outcome.refused.c_str());
    // Looked at before allPassed: with every case passed and a report problem left, the command
    // still ends as a failure.
    if (!outcome.junitProblem.empty())
        tool::DieFailure("run: %s", outcome.junitProblem.c_str());
    return outcome.allPassed ? EXIT_SUCCESS : tool::kExitFailure;
}

} // namespace

// A const object at namespace scope is normally local to its file; the extern declaration in
// Subcommand.h is what lets other files refer to this one. The nullptr says there is no second
// form of the arguments, so PrintHelp prints one usage line.
const Subcommand runCommand{
    "run",
    "[--junit FILE] [--tap] [--vcd DIR] [--keep-rack] SCENARIO.toml...",
    nullptr,
    "test a control program against scenario files",
    "Runs each file's cases in order on this backplane: sets up the slots the\n"
    "file's [rack] names, starts its [program] for each case, runs the steps\n"
    "(set_di, pulse_di, wait_ms, fault, clear_latches, write_do, expect) and\n"
    "prints one line per step and a summary. --tap prints TAP version 13\n"
    "instead; --junit FILE also writes JUnit XML. --vcd DIR writes a timing\n"
    "diagram of each case that failed or could not run, DIR/CASE.vcd (made\n"
    "when missing; the case's name with characters other than letters, digits,\n"
    "'-', '_' and '.' as '_'), from the case's start to its end, of the slots\n"
    "its file declares, as zelsim trace --vcd draws one; the report names it.\n"
    "After each case the slots are put back as they stood before the run,\n"
    "unless --keep-rack; bridged slots are not (a case that left their outputs\n"
    "changed is warned of). A run claims the slots its files name.\n"
    "Exit status: 0 every case passed; 1 a case failed or could not run, the\n"
    "run was interrupted (SIGINT, SIGTERM), the backplane cannot be used, or\n"
    "another run holds a slot;\n"
    "2 a scenario file is refused (FILE:LINE: problem on stderr), the\n"
    "--junit FILE cannot be written or is a scenario file or the backplane\n"
    "file, or the --vcd DIR cannot be made; nothing run.\n",
    Run,
};

} // namespace zelsim
