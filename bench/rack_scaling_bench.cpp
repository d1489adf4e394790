// How the work done on one backplane grows with the processes using it: P
// forked processes call in a loop for a fixed time, each with a port of its
// own, and the figure is their calls per second together, the best of five
// rounds, so that a round slowed by another program on the machine does not
// set it. Readers all read
// slot 1; writers each write a slot of their own; a last set all write slot
// 1, which may serialise. P is 1, 2, 4 and 8, but never more than the cores
// present (nor, for writers on their own slots, than the slots). After the
// usual table, each figure at P is shown divided by the same figure at 1
// process, against the target of 0.75 x P.
//
// The backplane is a fresh file in a temporary directory, with a 16 / 16
// module in every slot that the default rack leaves empty.

#include "RatioReporter.h"
#include "TemporaryBackplane.h"

#include "Backplane.h"
#include "BackplanePath.h"
#include "zelsdk.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxProcesses = 8;
constexpr int kRounds = 5;
constexpr auto kRunTime = std::chrono::milliseconds(200);
constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr std::uint64_t kCallsBetweenLooks = 1024;
constexpr const char* kFigure = "calls_per_s";
constexpr const char* kFigureEach = "calls_per_s_each";

// What the parent and its children share, in one anonymous shared mapping.
struct Round {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> calls[kMaxProcesses] = {};
};

Round* sharedRound = nullptr;

enum class Work {
    Read,
    ReadLatch,
    WriteOwnSlot,
    WriteSameSlot,
};

int Cores()
{
    return static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

int MaxProcesses(Work work)
{
    int cap = std::min(Cores(), kMaxProcesses);
    return work == Work::WriteOwnSlot ? std::min(cap, zelsdk::kSlotCount) : cap;
}

// The calls one child makes until told to stop; returns how many.
std::uint64_t CallUntilStopped(Work work, int index)
{
    PortHandle port = uart_Open(L"");
    if (port == nullptr)
        return 0;
    int slot = work == Work::WriteOwnSlot ? 1 + index : 1;
    int total = slot == 2 ? 32 : 16;
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    std::uint32_t word = 0x5555;
    sharedRound->ready.fetch_add(1);
    while (!sharedRound->go.load(std::memory_order_acquire))
        ;
    std::uint64_t calls = 0;
    do {
        for (std::uint64_t call = 0; call < kCallsBetweenLooks; ++call) {
            switch (work) {
            case Work::Read:
                benchmark::DoNotOptimize(zel_ReadDIO(port, slot, total, total, &di, &dout));
                break;
            case Work::ReadLatch:
                benchmark::DoNotOptimize(zel_ReadDIOLatch(port, slot, total, total, 1, &di, &dout));
                break;
            case Work::WriteOwnSlot:
            case Work::WriteSameSlot:
                benchmark::DoNotOptimize(zel_WriteDO(port, slot, 16, word));
                word ^= 0xffff;
                break;
            }
        }
        calls += kCallsBetweenLooks;
    } while (!sharedRound->stop.load(std::memory_order_relaxed));
    uart_Close(port);
    return calls;
}

// One round of P children; the calls they made together per second, or a
// negative number when a child could not start or failed.
double RunRound(Work work, int processes)
{
    new (sharedRound) Round;
    std::vector<pid_t> children;
    for (int index = 0; index < processes; ++index) {
        pid_t child = ::fork();
        if (child < 0)
            break;
        if (child == 0) {
            sharedRound->calls[index].store(CallUntilStopped(work, index));
            ::_exit(0);
        }
        children.push_back(child);
    }
    auto deadline = Clock::now() + kStartTimeout;
    while (sharedRound->ready.load() < processes && Clock::now() < deadline && std::ssize(children) == processes)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bool started = sharedRound->ready.load() == processes;

    Clock::time_point begin = Clock::now();
    sharedRound->go.store(true, std::memory_order_release);
    if (started)
        std::this_thread::sleep_for(kRunTime);
    sharedRound->stop.store(true);
    Clock::time_point end = Clock::now();

    bool failed = !started;
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    std::uint64_t calls = 0;
    for (int index = 0; index < processes; ++index)
        calls += sharedRound->calls[index].load();
    if (failed || calls == 0)
        return -1;
    return static_cast<double>(calls) / std::chrono::duration<double>(end - begin).count();
}

void RunProcesses(benchmark::State& state, Work work)
{
    int processes = static_cast<int>(state.range(0));
    if (processes > MaxProcesses(work)) {
        SkipRow(state, "more processes than cores (or slots) present");
        return;
    }
    double best = 0;
    for (auto _ : state) {
        double rate = RunRound(work, processes);
        if (rate < 0) {
            state.SkipWithError("a child could not start or failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(kRunTime).count());
        best = std::max(best, rate);
    }
    state.counters[kFigure] = best;
    // What each process got done: the figure to watch for writers on one
    // slot, which may serialise but should each lose as little as they can.
    state.counters[kFigureEach] = best / processes;
}

void BM_Readers(benchmark::State& state)
{
    RunProcesses(state, Work::Read);
}

void BM_LatchReaders(benchmark::State& state)
{
    RunProcesses(state, Work::ReadLatch);
}

void BM_WritersOwnSlots(benchmark::State& state)
{
    RunProcesses(state, Work::WriteOwnSlot);
}

void BM_WritersSameSlot(benchmark::State& state)
{
    RunProcesses(state, Work::WriteSameSlot);
}

void ProcessCounts(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("processes")->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
    for (int processes = 1; processes <= kMaxProcesses; processes *= 2)
        benchmark->Arg(processes);
}

BENCHMARK(BM_Readers)->Apply(ProcessCounts);
BENCHMARK(BM_LatchReaders)->Apply(ProcessCounts);
BENCHMARK(BM_WritersOwnSlots)->Apply(ProcessCounts)->Arg(zelsdk::kSlotCount);
BENCHMARK(BM_WritersSameSlot)->Apply(ProcessCounts);

std::string RunName(const char* benchmark, int processes)
{
    return std::string(benchmark) + "/processes:" + std::to_string(processes) +
           "/iterations:" + std::to_string(kRounds) + "/manual_time";
}

// Each scaling figure beside its target; writers on their own slots stop at
// the slot count, so their top figure is for 7 processes, not 8.
std::vector<BenchRatio> ScalingRatios()
{
    std::vector<BenchRatio> ratios;
    for (auto [benchmark, work] : {std::pair{"BM_Readers", Work::Read}, std::pair{"BM_LatchReaders", Work::ReadLatch},
                                   std::pair{"BM_WritersOwnSlots", Work::WriteOwnSlot}}) {
        std::vector<int> counts;
        for (int processes = 2; processes <= MaxProcesses(work); processes *= 2)
            counts.push_back(processes);
        if (work == Work::WriteOwnSlot && MaxProcesses(work) == zelsdk::kSlotCount)
            counts.push_back(zelsdk::kSlotCount);
        for (int processes : counts)
            ratios.push_back(BenchRatio{RunName(benchmark, processes), RunName(benchmark, 1), kFigure, 0.75 * processes,
                                        RatioGoal::AtLeast});
    }
    return ratios;
}

bool FillEmptySlots()
{
    zelsdk::FileError error;
    std::optional<zelsdk::Backplane> backplane = zelsdk::Backplane::Open(zelsdk::BackplanePath(), error);
    if (!backplane)
        return false;
    zelsdk::SimulatorSide rack = backplane->Simulator();
    for (int slot = 1; slot <= zelsdk::kSlotCount; ++slot)
        if (!rack.Config(slot).present)
            rack.InsertModule(slot, 16, 16);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    TemporaryBackplane temporary;
    void* shared = ::mmap(nullptr, sizeof(Round), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED || !FillEmptySlots()) {
        std::fprintf(stderr, "rack_scaling_bench: cannot set up a temporary backplane\n");
        return EXIT_FAILURE;
    }
    sharedRound = new (shared) Round;
    return RunBenchmarksWithRatios(argc, argv, ScalingRatios());
}
