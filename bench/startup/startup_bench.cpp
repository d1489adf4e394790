// Process start until the main dialog has painted, and the peak resident
// memory of the whole run, for the panel beside a bare Qt dialog with the
// same widgets. Each iteration starts the program afresh on the offscreen
// platform; the program tells when it has painted through a pipe.

#include "RatioReporter.h"
#include "TemporaryBackplane.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct StartupRun {
    double secondsToShown = 0;
    long peakRssKb = 0;
    bool ok = false;
};

StartupRun StartOnce(const char* program)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return {};
    ::setenv("IOPANEL_BENCH_READY_FD", std::to_string(ready[1]).c_str(), 1);

    char* const argv[] = {const_cast<char*>(program), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program, nullptr, nullptr, argv, environ);
    ::close(ready[1]);

    StartupRun run;
    char byte = 0;
    if (spawned == 0 && ::read(ready[0], &byte, 1) == 1) {
        run.secondsToShown = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.ok = true;
    }
    ::close(ready[0]);

    int status = 0;
    rusage usage{};
    if (spawned == 0 && ::wait4(child, &status, 0, &usage) == child) {
        run.peakRssKb = usage.ru_maxrss;
        run.ok = run.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } else {
        run.ok = false;
    }
    return run;
}

void BM_Startup(benchmark::State& state, const char* program)
{
    long peakRssKb = 0;
    for (auto _ : state) {
        const StartupRun run = StartOnce(program);
        if (!run.ok) {
            state.SkipWithError("the program did not start, paint and exit cleanly");
            return;
        }
        state.SetIterationTime(run.secondsToShown);
        peakRssKb += run.peakRssKb;
    }
    state.counters["peak_rss_kb"] =
        benchmark::Counter(static_cast<double>(peakRssKb), benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(BM_Startup, iopanel, IOPANEL_PROBE)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Startup, bare_qt_dialog, BARE_QT_DIALOG)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TemporaryBackplane backplane;
    // One untimed start of each first, so neither pays alone for loading Qt
    // from a cold disk cache.
    StartOnce(IOPANEL_PROBE);
    StartOnce(BARE_QT_DIALOG);
    return RunBenchmarksWithRatios(argc, argv,
                                   {{"BM_Startup/iopanel/iterations:40/manual_time",
                                     "BM_Startup/bare_qt_dialog/iterations:40/manual_time", "time", 1.15},
                                    {"BM_Startup/iopanel/iterations:40/manual_time",
                                     "BM_Startup/bare_qt_dialog/iterations:40/manual_time", "peak_rss_kb", 1.15}});
}
