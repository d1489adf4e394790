/*
 * Runs the benchmarks through a console reporter that also keeps iteration results by name, then
 * prints how chosen figures compare with their baselines and targets. ReportRuns fills runs_ as
 * results arrive, and Finalize reads it at the end through Figure and Baseline. A figure that
 * cannot be found is NAN, which survives the arithmetic and shows as not measured.
 */
#include "RatioReporter.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view kSkipped = "skipped: ";

bool SkippedOnPurpose(const benchmark::BenchmarkReporter::Run& run)
{
    // The prefix SkipRow puts on the message is what tells a chosen skip from a real error.
    return run.error_occurred && std::string_view(run.error_message).starts_with(kSkipped);
}

// A reporter of one's own is not given the library's choice of colour, so
// it is made here from the same flag: the last --benchmark_color=true or
// =false, else colour only into a terminal, where escapes do not litter a
// file or a pipe.
bool ColourWanted(int argc, char** argv)
{
    constexpr std::string_view kFlag = "--benchmark_color=";
    std::string_view choice;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.starts_with(kFlag))
            choice = arg.substr(kFlag.size());
    }
    // Any other value, auto for one, falls through to the terminal check, even after an earlier
    // true or false.
    if (choice == "true" || choice == "false")
        return choice == "true";
    return ::isatty(STDOUT_FILENO) != 0;
}

} // namespace

void SkipRow(benchmark::State& state, const std::string& why)
{
    state.SkipWithError((std::string(kSkipped) + why).c_str());
}

RatioReporter::RatioReporter(std::vector<BenchRatio> ratios, bool colour)
    : ConsoleReporter(colour ? OO_ColorTabular : OO_Tabular), ratios_(std::move(ratios))
{
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs)
{
    std::vector<Run> others;
    for (const Run& run : runs) {
        if (SkippedOnPurpose(run))
            std::printf("%-*s %s\n", static_cast<int>(name_field_width_), run.benchmark_name().c_str(),
                        run.error_message.c_str());
        else
            others.push_back(run);
    }
    if (!others.empty())
        ConsoleReporter::ReportRuns(others);
    // Aggregates such as means are left out, and of repetitions sharing a name the last one stays.
    for (const Run& run : others)
        if (run.run_type == Run::RT_Iteration && !run.error_occurred)
            runs_.insert_or_assign(run.benchmark_name(), run);
}

double RatioReporter::Figure(const std::string& benchmark, const std::string& figure) const
{
    const auto found = runs_.find(benchmark);
    if (found == runs_.end())
        return NAN;
    const Run& run = found->second;
    // The adjusted time is in the run's own unit; the division brings it to seconds, so 5 us
    // becomes 5 / 1e6 and compares with a run reported in ns.
    if (figure == "time")
        return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    const auto counter = run.counters.find(figure);
    return counter == run.counters.end() ? NAN : counter->second.value;
}

double RatioReporter::Baseline(const BenchRatio& ratio) const
{
    if (ratio.baseline.empty())
        return 1;
    double baseline = Figure(ratio.baseline, ratio.figure);
    // Skipped at 0 because a missing benchmark gives NAN, and 0 times NAN is still NAN. With 100
    // for the baseline and 2 times 30 added, the result is 160.
    if (ratio.plus.times != 0)
        baseline += ratio.plus.times * Figure(ratio.plus.benchmark, ratio.figure);
    return baseline;
}

std::string RatioReporter::BaselineName(const BenchRatio& ratio)
{
    if (ratio.baseline.empty())
        return "(a ratio itself)";
    if (ratio.plus.times == 0)
        return ratio.baseline;
    char times[32];
    std::snprintf(times, sizeof times, " + %g x ", ratio.plus.times);
    return ratio.baseline + times + ratio.plus.benchmark;
}

void PrintRatioHead()
{
    std::printf("\n%-48s %-36s %-14s %8s %8s\n", "measured", "baseline", "figure", "ratio", "target");
}

void PrintRatioRow(const std::string& measured, const std::string& baseline, const std::string& figure, double ratio,
                   double target, RatioGoal goal)
{
    bool atLeast = goal == RatioGoal::AtLeast;
    const char* relation = atLeast ? ">=" : "<=";
    // Comparisons with NAN are false, so further down it would print as MISSED.
    if (std::isnan(ratio)) { // the run had too little of what the figure is made of
        std::printf("%-48s %-36s %-14s %8s %s%6.2f not measured this run\n", measured.c_str(), baseline.c_str(),
                    figure.c_str(), "-", relation, target);
        return;
    }
    // Judged unrounded: 3.004 against at most 3 prints as 3.00 and is still MISSED.
    bool met = atLeast ? ratio >= target : ratio <= target;
    std::printf("%-48s %-36s %-14s %8.2f %s%6.2f %s\n", measured.c_str(), baseline.c_str(), figure.c_str(), ratio,
                relation, target, met ? "met" : "MISSED");
}

void RatioReporter::Finalize()
{
    ConsoleReporter::Finalize();
    if (ratios_.empty())
        return;
    PrintRatioHead();
    for (const BenchRatio& ratio : ratios_) {
        // Failed runs are absent too; a missing baseline, though, still gets its row, as not
        // measured.
        if (!runs_.contains(ratio.measured)) // not run this time, filtered out on the command line
            continue;
        PrintRatioRow(ratio.measured, BaselineName(ratio), ratio.figure,
                      Figure(ratio.measured, ratio.figure) / Baseline(ratio), ratio.target, ratio.goal);
    }
}

int RunBenchmarksWithRatios(int argc, char** argv, std::vector<BenchRatio> ratios)
{
    // Must come before Initialize, which removes the flags it recognises from argv.
    bool colour = ColourWanted(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter(std::move(ratios), colour);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
