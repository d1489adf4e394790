// One "Read DIO and Latch Value" click into plain field storage, through the
// linked libzelsdk on a fresh backplane, beside its floor in the same run:
// the same click against a library that answers at once, plus one lstat of
// the backplane's path. That stat is what an open of a file the process has
// mapped already cannot do without, to learn that the path still names it
// (and its status, that it is still safe); a close needs none. So the
// click stays within 1.5 times its floor, and uart_Open with uart_Close on
// their own within 1.3 times the stat.
//
// Each comes twice: as a benchmark of its own beside its floor's, and round
// by round against its floor (a batch of each, one after the other, so that
// the load of the moment weighs on both), from all the rounds and from those
// that had the processor core to themselves (CoreShare.h), as the library
// calls are measured.

#include "FloorRounds.h"
#include "PanelCommands.h"
#include "RatioReporter.h"
#include "ReadClick.h"
#include "StoredPanelFields.h"
#include "TemporaryBackplane.h"
#include "ZelsdkLibrary.h"

#include "BackplanePath.h"
#include "zelsdk.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

class InstantLibrary final : public IoLibrary {
public:
    PortHandle Open(const wchar_t*) override { return reinterpret_cast<PortHandle>(this); }
    bool Close(PortHandle) override { return true; }
    bool ReadDio(PortHandle, int, int, int, std::uint32_t& diWord, std::uint32_t& doWord) override
    {
        return Answer(diWord, doWord);
    }
    bool ReadDioLatch(PortHandle, int, int, int, LatchType, std::uint32_t& diWord, std::uint32_t& doWord) override
    {
        return Answer(diWord, doWord);
    }
    bool ClearDioLatch(PortHandle, int) override { return true; }
    bool WriteDo(PortHandle, int, int, std::uint32_t) override { return true; }

private:
    static bool Answer(std::uint32_t& diWord, std::uint32_t& doWord)
    {
        diWord = 0x5;
        doWord = 0xFF;
        return true;
    }
};

// The stat an open makes: of the path itself, not following a link there.
void StatPath(const std::string& path)
{
    struct stat status {};
    benchmark::DoNotOptimize(::lstat(path.c_str(), &status));
    benchmark::DoNotOptimize(status);
}

void OpenAndClose()
{
    PortHandle port = uart_Open(L"");
    benchmark::DoNotOptimize(uart_Close(port));
}

void BM_ReadClick_InstantLibrary(benchmark::State& state)
{
    InstantLibrary library;
    ReadClick(state, library);
}
BENCHMARK(BM_ReadClick_InstantLibrary);

void BM_StatOfBackplanePath(benchmark::State& state)
{
    const std::string path = backplane::BackplanePath();
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        state.SkipWithError("no backplane file to stat");
        return;
    }
    for (auto _ : state)
        StatPath(path);
}
BENCHMARK(BM_StatOfBackplanePath);

void BM_ReadClick_Zelsdk(benchmark::State& state)
{
    ZelsdkLibrary library;
    ReadClick(state, library);
}
BENCHMARK(BM_ReadClick_Zelsdk);

void BM_OpenAndClose(benchmark::State& state)
{
    for (auto _ : state)
        OpenAndClose();
}
BENCHMARK(BM_OpenAndClose);

constexpr int kStepsPerBatch = 2000;
constexpr int kRounds = 300;

template <typename Floor, typename Measured>
void AgainstFloor(benchmark::State& state, Floor floorNs, Measured measured)
{
    FloorRounds rounds;
    for (auto _ : state) {
        rounds.Start();
        double floor = floorNs();
        rounds.Finish(floor, BatchNs(kStepsPerBatch, measured));
    }
    rounds.Report(state, "measured_ns");
}

void BM_ReadClick_AgainstInstantAndStat(benchmark::State& state)
{
    const std::string path = backplane::BackplanePath();
    InstantLibrary instant;
    ZelsdkLibrary zelsdk;
    StoredPanelFields instantFields;
    StoredPanelFields zelsdkFields;
    AgainstFloor(
        state,
        [&] {
            return BatchNs(kStepsPerBatch, [&] { OnReadDioAndLatch(instantFields, instant); }) +
                   BatchNs(kStepsPerBatch, [&] { StatPath(path); });
        },
        [&] { OnReadDioAndLatch(zelsdkFields, zelsdk); });
    if (zelsdkFields.errors != 0)
        state.SkipWithError("a read failed");
}
BENCHMARK(BM_ReadClick_AgainstInstantAndStat)->Iterations(kRounds);

void BM_OpenAndClose_AgainstStat(benchmark::State& state)
{
    const std::string path = backplane::BackplanePath();
    AgainstFloor(
        state, [&] { return BatchNs(kStepsPerBatch, [&] { StatPath(path); }); }, OpenAndClose);
}
BENCHMARK(BM_OpenAndClose_AgainstStat)->Iterations(kRounds);

} // namespace

int main(int argc, char** argv)
{
    TemporaryBackplane backplane;
    // The file is made by the first open: the stat must find it.
    if (uart_Close(uart_Open(L"")) != 1) {
        std::fprintf(stderr, "panel_click_bench: cannot open a temporary backplane\n");
        return EXIT_FAILURE;
    }
    constexpr double kClickTarget = 1.5;
    constexpr double kOpenCloseTarget = 1.3;
    std::vector<BenchRatio> ratios{
        {"BM_ReadClick_Zelsdk",
         "BM_ReadClick_InstantLibrary",
         "time",
         kClickTarget,
         RatioGoal::AtMost,
         {"BM_StatOfBackplanePath", 1}},
        {"BM_OpenAndClose", "BM_StatOfBackplanePath", "time", kOpenCloseTarget},
    };
    for (auto [rounds, target] : {std::pair{"BM_ReadClick_AgainstInstantAndStat", kClickTarget},
                                  std::pair{"BM_OpenAndClose_AgainstStat", kOpenCloseTarget}})
        for (const char* figure : {"median_ratio", "own_core_ratio"})
            ratios.push_back({std::string(rounds) + "/iterations:" + std::to_string(kRounds), "", figure, target});
    return RunBenchmarksWithRatios(argc, argv, std::move(ratios));
}
