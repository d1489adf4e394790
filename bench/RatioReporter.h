#pragma once

// Console reporter that, once every benchmark has run, prints how each
// measured figure compares with its baseline from the same run, beside the
// target that figure has to meet. A row skipped by design (SkipRow) reads
// as skipped, not as the red error of a row that failed.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Whether a ratio meets its target by staying at or below it (a cost) or by
// reaching it (a throughput).
enum class RatioGoal {
    AtMost,
    AtLeast,
};

// A baseline that is a sum: one benchmark's figure and a number of times
// another's (a floor and the compare-and-swaps a call adds to it).
struct BaselineTerm {
    std::string benchmark;
    double times = 0;
};

struct BenchRatio {
    std::string measured; // benchmark name
    std::string baseline; // benchmark name; empty: the measured figure is a ratio already
    std::string figure;   // "time" for real time per iteration, else a counter name
    double target;        // the ratio measured/baseline should stay within, or reach
    RatioGoal goal = RatioGoal::AtMost;
    BaselineTerm plus{}; // added to the baseline when it names a benchmark
};

// Skips the row on purpose (8 processes on a machine of 4 cores): it is
// shown as "skipped: why". This version of Google Benchmark has only
// SkipWithError, so the reporter tells the two apart by the message.
void SkipRow(benchmark::State& state, const std::string& why);

class RatioReporter final : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::vector<BenchRatio> ratios, bool colour);

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    double Figure(const std::string& benchmark, const std::string& figure) const;
    double Baseline(const BenchRatio& ratio) const;
    static std::string BaselineName(const BenchRatio& ratio);

    std::vector<BenchRatio> ratios_;
    std::map<std::string, Run> runs_;
};

// The head of the table of ratios, and one row: the ratio beside its target
// and whether it was met (scripts/bench-summary reads the rows). For a
// program that measures its figures without Google Benchmark, too.
void PrintRatioHead();
void PrintRatioRow(const std::string& measured, const std::string& baseline, const std::string& figure, double ratio,
                   double target, RatioGoal goal = RatioGoal::AtMost);

// Runs the benchmarks named on the command line (all by default) and prints
// the ratios, if any; returns the process exit code.
int RunBenchmarksWithRatios(int argc, char** argv, std::vector<BenchRatio> ratios);
